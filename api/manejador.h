// Serves one request: routing, the X-App guard, the Host check and the mapping of failures
// to JSON replies. One instance per request; it keeps nothing between requests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/respuesta.h"
#include "core/json.h"

namespace ondivox {

// The body of the request being served, read on demand, so that a route can refuse a request
// from its headers before any of the body arrives.
class CuerpoEntrante {
  public:
    virtual ~CuerpoEntrante() = default;
    // Hands the next bytes of the body to `trozo`; false once the body has ended.
    virtual bool leer(const std::function<void(std::string_view)>& trozo) = 0;
};

struct PeticionEntrante {
    std::string metodo;
    std::string objetivo;  // the request target as it arrived
    CabecerasHttp cabeceras;
    std::optional<std::uint64_t> longitud;  // the declared Content-Length
};

class Manejador {
  public:
    // `puerto`: the server's own port, for the Host check. `cuerpo` may be null (no body).
    Manejador(PeticionEntrante peticion, int puerto, CuerpoEntrante* cuerpo);

    // Routes the request and builds the reply; never throws.
    Respuesta responder();

    const std::string& metodo() const { return p_.metodo; }
    // The path of the target: query dropped, not percent-decoded.
    const std::string& ruta() const { return ruta_; }
    // The query of the target without its "?", not percent-decoded; "" when it has none.
    std::string consulta() const;
    // A request header by name in any case; "" when absent.
    std::string cabecera(std::string_view nombre) const;
    bool tiene_cabecera(std::string_view nombre) const;
    std::optional<std::uint64_t> longitud_declarada() const { return p_.longitud; }
    // A parameter of the matched route by its kind ("id", "n", ...); "" when it has none.
    std::string parametro(std::string_view tipo) const;

    Respuesta _json(const Json& datos, int codigo = 200) const;
    // The file, or the stretch of it that the Range header asks for.
    Respuesta _archivo(const std::filesystem::path& ruta, const std::string& tipo) const;
    // The whole body, read once.
    const std::string& _cuerpo();
    // The body as a JSON record; an empty record when it is empty, not UTF-8, not JSON or
    // not an object, so that every field reads as absent.
    Json _datos();
    // The body piece by piece, without keeping it (uploads). Not after _cuerpo.
    void leer_cuerpo(const std::function<void(std::string_view)>& trozo);

    // The X-App header carries the application identifier.
    bool _seguro() const;
    // The one Host header names this server (127.0.0.1 or localhost and its port), so that a web
    // page reached through DNS rebinding cannot talk to the engine.
    bool host_propio() const;

    Respuesta do_GET();
    Respuesta do_POST();
    Respuesta do_DELETE();

  private:
    Respuesta por_tabla();

    PeticionEntrante p_;
    int puerto_;
    CuerpoEntrante* entrada_;
    std::string ruta_;
    std::vector<std::pair<std::string, std::string>> parametros_;
    std::optional<std::string> cuerpo_;
};

}  // namespace ondivox
