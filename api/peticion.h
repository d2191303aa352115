// Reading one request as it arrives: the header's checks, what the handler is told, and the
// body on demand. Nothing here knows sockets, so the connection and the fuzz target share it.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

#include "api/manejador.h"
#include "api/respuesta.h"
#include "api/rutas.h"

namespace ondivox {

using AnalizadorHttp = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

// Where the bytes of a request come from, and where an interim reply goes.
class FuentePeticion {
  public:
    virtual ~FuentePeticion() = default;
    // Some bytes into [datos, datos + n); 0 with `ec` set at the end or on a failure.
    virtual std::size_t leer_algo(void* datos, std::size_t n, boost::system::error_code& ec) = 0;
    // Bytes sent ahead of the reply ("100 Continue").
    virtual void enviar_provisional(std::string_view bytes) = 0;
};

// A parser ready for a new request.
void preparar_analizador(AnalizadorHttp& a);

// Reads the header from `fuente` (tests and fuzzing; the server reads it asynchronously).
boost::system::error_code leer_cabecera(FuentePeticion& fuente, boost::beast::flat_buffer& buf,
                                        AnalizadorHttp& a);

// The reply that refuses a request for its header alone, or absent when it may go on.
std::optional<Respuesta> rechazo_de_cabecera(const AnalizadorHttp& a);

// What the handler is told of a parsed header.
PeticionEntrante peticion_de(const AnalizadorHttp& a);

// The body, read from the source on demand. A body that breaks off or is malformed (a bad
// chunk) throws and is remembered, so that the request is answered "Petición no válida".
class CuerpoHttp : public CuerpoEntrante {
  public:
    CuerpoHttp(FuentePeticion& f, boost::beast::flat_buffer& b, AnalizadorHttp& a);
    bool leer(const std::function<void(std::string_view)>& trozo) override;
    bool fallido() const { return fallido_; }
    bool terminado() const { return a_.is_done(); }

  private:
    FuentePeticion& f_;
    boost::beast::flat_buffer& b_;
    AnalizadorHttp& a_;
    bool sigue_pedido_ = false;  // the client waits for "100 Continue" before its body
    bool fallido_ = false;
};

// The reply to a request whose header `a` holds, its body read from `fuente` as the route
// asks for it. Never throws.
Respuesta responder_peticion(FuentePeticion& fuente, boost::beast::flat_buffer& buf,
                             AnalizadorHttp& a, int puerto, const TablaRutas& tabla);

Respuesta peticion_no_valida();

}  // namespace ondivox
