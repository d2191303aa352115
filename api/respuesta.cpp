/*
 * Builds JSON replies with their headers, and the date and reason texts that HTTP needs. The JSON
 * constructors all end in `json_escrito`, so the headers are set in one place.
 */
#include "api/respuesta.h"

#include <cmath>
#include <cstdio>

#include "core/momento.h"

namespace ondivox {

// Lets a route return a `Json` directly as a 200 reply.
Respuesta::Respuesta(const Json& datos) : Respuesta(json(datos)) {}

Respuesta Respuesta::json(const Json& datos, int codigo) {
    return json_escrito(texto_json(datos), codigo);
}

Respuesta Respuesta::json_escrito(std::string texto, int codigo) {
    Respuesta r;
    r.codigo = codigo;
    r.cuerpo = std::move(texto);
    r.cabeceras = {{"Content-Type", "application/json; charset=utf-8"},
                   {"Content-Length", std::to_string(r.cuerpo.size())},
                   {"Cache-Control", "no-store"}};
    return r;
}

Respuesta Respuesta::detalle(const std::string& texto, int codigo) {
    return json(Json{{"detail", texto}}, codigo);
}

std::string fecha_http(double epoca) {
    static const char* DIAS[] = {"Thu", "Fri", "Sat", "Sun",
                                 "Mon", "Tue", "Wed"};  // from 1970-01-01
    static const char* MESES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto s = static_cast<std::int64_t>(std::floor(epoca));
    // Rounds down for times before 1970 too, where plain division would round towards zero. For
    // -1, `dias` is -1 and `resto` 86399, which gives 23:59:59 of the day before.
    std::int64_t dias = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    std::int64_t resto = s - dias * 86400;
    int anio, mes, dia;
    civil_desde_dias(dias, anio, mes, dia);
    char b[40];
    // The names come from fixed English tables, as the format demands, so the locale has no say.
    // The double modulo keeps the index from 0 to 6 for negative days: -1 gives 6, "Wed".
    std::snprintf(b, sizeof b, "%s, %02d %s %04d %02d:%02d:%02d GMT", DIAS[((dias % 7) + 7) % 7],
                  dia, MESES[mes - 1], anio, static_cast<int>(resto / 3600),
                  static_cast<int>(resto / 60 % 60), static_cast<int>(resto % 60));
    return b;
}

std::string razon_http(int codigo) {
    switch (codigo) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 413:
            return "Payload Too Large";
        case 416:
            return "Requested Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        // A code without an entry still gets a non-empty phrase; the number is what clients act
        // on.
        default:
            return "Status";
    }
}

}  // namespace ondivox
