// The rules of the HTTP client that do not depend on the system: which addresses it takes,
// where a redirection leads, and how a followed request changes. Both clients use them, so
// both refuse and follow the same things.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace ondivox::plataforma {

struct DireccionHttp {
    bool segura = false;    // https
    std::string anfitrion;  // lower case; an IPv6 address without its brackets
    unsigned short puerto = 0;
    std::string objeto;  // path and query, beginning with "/", without a fragment

    bool puerto_propio() const { return puerto == (segura ? 443 : 80); }
    // "anfitrion[:puerto]" as the Host header and a proxy's CONNECT give it.
    std::string autoridad(bool con_puerto_propio = false) const;
    std::string texto() const;  // the whole address again
};

// Only http and https addresses with a host are taken; anything else is ErrorHttp(otro).
DireccionHttp analizar_direccion(std::string_view url);

// The address a Location header leads to from `base` (absolute, "//host...", "/path" or a
// relative path). Throws ErrorHttp(otro) when it leads to another scheme or from https to http.
DireccionHttp resolver_redireccion(const DireccionHttp& base, std::string_view ubicacion);

// One request to one address. It reads the reply's status and headers and, when they say the
// request goes on (see `sigue`), returns without reading the body; otherwise it reads the body
// as the caller wants it.
using Tramo = std::function<RespuestaHttp(const PeticionHttp& p, const DireccionHttp& d,
                                          const std::function<bool(const RespuestaHttp&)>& sigue)>;

// Runs the request and, when it asks for it, at most `maximo_redirecciones` redirections.
inline constexpr int maximo_redirecciones = 10;
RespuestaHttp pedir_con_redirecciones(const PeticionHttp& p, const Tramo& tramo);

}  // namespace ondivox::plataforma
