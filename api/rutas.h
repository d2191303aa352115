// The one route table of the HTTP server. Every subsystem adds its routes in indice_de_rutas
// (api/indice.cpp), with the route's parameters stated beside it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/respuesta.h"

namespace ondivox {

class Manejador;

// What a route does with the request; a returned Json is a 200 JSON reply.
using Accion = std::function<Respuesta(Manejador&)>;

// Whether the X-App guard applies (it does for every API route).
enum class Guardia { con, sin };

// The kinds of parameter a pattern can hold, "{kind}", and what each one matches.
extern const std::map<std::string, std::string> PARAMETROS_RUTA;

struct RutaEncontrada {
    Accion accion;
    Guardia guardia = Guardia::con;
    std::vector<std::pair<std::string, std::string>> parametros;  // kind and text, in order
};

class TablaRutas {
  public:
    TablaRutas();
    ~TablaRutas();

    // `patron` is the whole path: literal text and "{kind}" parameters, for instance
    // "/api/anuncios/{id}/aire". Throws for an unknown kind or a pattern already taken.
    void registrar_get(std::string_view patron, Accion accion, Guardia guardia = Guardia::con);
    void registrar_post(std::string_view patron, Accion accion, Guardia guardia = Guardia::con);
    void registrar_delete(std::string_view patron, Accion accion, Guardia guardia = Guardia::con);

    // The route of that method whose pattern takes the whole path, or absent.
    std::optional<RutaEncontrada> buscar(std::string_view metodo, std::string_view ruta) const;

    // A host name that the Host check takes besides 127.0.0.1 and localhost (a server on
    // another address); none by default. At start-up only.
    void aceptar_host(std::string nombre);
    bool host_aceptado(std::string_view nombre) const;

  private:
    struct Ruta;
    void registrar(std::string metodo, std::string_view patron, Accion accion, Guardia guardia);
    mutable std::shared_mutex m_;  // guards rutas_: written at start-up, read by every request
    std::vector<Ruta> rutas_;
    std::vector<std::string> hosts_;  // under m_ too
};

// The engine's table, filled by indice_de_rutas on first use.
TablaRutas& rutas();

// Registers every route of the engine on `t`. Called once, by rutas(); code in here registers
// on `t` only, never through rutas().
void indice_de_rutas(TablaRutas& t);

}  // namespace ondivox
