// What a route answers: status, headers in the order they go out, and either a body in
// memory or a stretch of a file that the server streams.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace ondivox {

using CabecerasHttp = std::vector<std::pair<std::string, std::string>>;

struct Respuesta {
    // Bytes [desde, desde + cuantos) of an already opened file.
    struct Tramo {
        std::shared_ptr<std::ifstream> archivo;
        std::uint64_t desde = 0;
        std::uint64_t cuantos = 0;
    };

    int codigo = 200;
    CabecerasHttp cabeceras;  // after Server and Date, which the server puts first
    std::string cuerpo;
    std::optional<Tramo> tramo;  // when set, the body is the file's stretch

    Respuesta() = default;
    // A JSON reply with status 200, so that routes may simply return a record.
    Respuesta(const Json& datos);  // NOLINT(google-explicit-constructor)

    static Respuesta json(const Json& datos, int codigo = 200);
    // The same, for a record already written out as JSON text.
    static Respuesta json_escrito(std::string texto, int codigo = 200);
    static Respuesta detalle(const std::string& texto, int codigo);
};

// "Sun, 06 Nov 1994 08:49:37 GMT" for seconds since the epoch.
std::string fecha_http(double epoca);

// The reason phrase of a status code ("OK", "Not Found", ...).
std::string razon_http(int codigo);

}  // namespace ondivox
