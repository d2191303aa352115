// HTTP client of the engine: Boost.Beast with OpenSSL on Linux, WinHTTP on Windows.
//
// Only http and https addresses are taken, also where a redirection leads (and never from
// https to http). https verifies the peer's certificate against the system's store and its
// name. On Linux the proxies come from http_proxy, https_proxy/HTTPS_PROXY and
// no_proxy/NO_PROXY; on Windows from the system's settings; loopback never uses one.
//
// Time-outs, the same on both systems:
// - espera_conexion bounds making the connection: name, TCP, a proxy's tunnel and TLS.
//   Running out of it is FalloHttp::sin_conexion.
// - espera_respuesta, for http_pedir, bounds the whole reply after the connection is made:
//   status, headers and body must all have arrived by then, however the bytes trickle in.
//   For http_descargar it bounds silence: no byte for that long while waiting for or reading
//   the reply (a download may rightly take long; its watcher can stop it). Running out of it
//   is FalloHttp::sin_respuesta.
// Each redirection followed is a new connection with both limits afresh.
#pragma once

#include <cstddef>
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
    double espera_conexion = 10;        // seconds to connect (see above)
    double espera_respuesta = 30;       // seconds for the reply (see above)
    bool seguir_redirecciones = false;  // at most 10, never to another scheme or down to http
    // When set, every address the request goes to, the first and each redirection's, must
    // pass it; one that does not is ErrorHttp(otro) before anything is sent there.
    std::function<bool(const std::string& url)> permitir;
    // Largest body http_pedir takes, 0 for no limit; a longer one is ErrorHttp(otro).
    // Downloads have none.
    std::uint64_t limite_cuerpo = limite_cuerpo_predeterminado;
    static constexpr std::uint64_t limite_cuerpo_predeterminado = 16 * 1024 * 1024;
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
// which throws ErrorHttp(otro). The returned reply has an empty body. Every write and the
// final close are checked (a full disk is ErrorHttp(otro), never a success); on any failure
// the partial file is deleted, so a file left at `destino` is always the whole body.
RespuestaHttp http_descargar(const PeticionHttp& p, const std::filesystem::path& destino,
                             const std::function<bool(std::uint64_t, std::uint64_t)>& avance = {});

// The same, handing the body to `recibir` piece by piece as it arrives instead of writing a
// file; the returned reply has an empty body.
RespuestaHttp http_recibir(const PeticionHttp& p,
                           const std::function<void(const char*, std::size_t)>& recibir,
                           const std::function<bool(std::uint64_t, std::uint64_t)>& avance = {});

}  // namespace ondivox::plataforma
