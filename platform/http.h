// HTTP client of the engine: libcurl on Linux, WinHTTP on Windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ondivox::plataforma {

using Cabeceras = std::vector<std::pair<std::string, std::string>>;

struct PeticionHttp {
    std::string metodo = "GET";
    std::string url;  // already encoded
    Cabeceras cabeceras;
    std::string cuerpo;
    double espera_conexion = 10;  // seconds to connect
    double espera_respuesta = 30;  // seconds of silence while waiting for and reading the reply
    bool seguir_redirecciones = false;
};

struct RespuestaHttp {
    int estado = 0;
    Cabeceras cabeceras;  // names in lower case
    std::string cuerpo;
    // The first header of that (lower-case) name, or "".
    std::string cabecera(const std::string& nombre_minusculas) const {
        for (auto& [k, v] : cabeceras)
            if (k == nombre_minusculas) return v;
        return "";
    }
};

enum class FalloHttp {
    sin_conexion,   // refused, name not resolved, TLS failure or time-out while connecting
    sin_respuesta,  // connected, but the reply did not come in time
    otro,           // any other transport failure
};

struct ErrorHttp : std::runtime_error {
    ErrorHttp(FalloHttp f, const std::string& texto) : std::runtime_error(texto), fallo(f) {}
    FalloHttp fallo;
};

// Sends one request and returns the whole reply, whatever its status; throws ErrorHttp.
RespuestaHttp http_pedir(const PeticionHttp& p);

// Streams the reply body to `destino` (created or truncated). `avance` gets the bytes
// written so far and the declared total (0 when unknown) and may return false to stop,
// which throws ErrorHttp(otro). The returned reply has an empty body.
RespuestaHttp http_descargar(const PeticionHttp& p, const std::filesystem::path& destino,
                             const std::function<bool(std::uint64_t, std::uint64_t)>& avance = {});

}  // namespace ondivox::plataforma
