// The local voice service as the engine uses it: time from a /api/tts request for a 25-word
// sentence to its whole MP3 (over loopback, the real program), and the program's resident
// memory when idle, right after start-up and after the requests.
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "platform/sistema.h"

namespace fs = std::filesystem;
using reloj = std::chrono::steady_clock;  // real time is what is being measured

namespace {

constexpr int VUELTAS = 30;
// Goes into the JSON body in main without escaping, so it must hold no double quote, backslash or
// line break.
const char* const FRASE_25 =
    "Buenas tardes, estás escuchando la radio de tu ciudad, con la mejor música, las noticias "
    "del día y la compañía de siempre, aquí contigo hasta la noche.";

// Port 0 lets the system choose. The acceptor closes on return, which leaves the port for the
// service to bind.
int puerto_libre() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

// A reply with an error status is returned, not hidden, so the caller has to look at estado. The
// 60 s leave room for a slow synthesis.
ondivox::plataforma::RespuestaHttp pedir(int puerto, const std::string& ruta,
                                         const std::string& cuerpo) {
    ondivox::plataforma::PeticionHttp p;
    p.metodo = "POST";
    p.url = "http://127.0.0.1:" + std::to_string(puerto) + ruta;
    p.cuerpo = cuerpo;
    p.espera_respuesta = 60;
    return ondivox::plataforma::http_pedir(p);
}

double mib(std::uint64_t bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

}  // namespace

int main() {
    // The process id keeps two runs at once from sharing a directory.
    fs::path datos = fs::temp_directory_path() /
                     ("medir_voz_" + std::to_string(ondivox::plataforma::pid_propio()));
    fs::create_directories(datos);
    int puerto = puerto_libre();
    fs::path programa = fs::path(ONDIVOX_MEDIDAS_BINARIOS) / "ondivox-voz";
    auto pid = ondivox::plataforma::lanzar_hijo(
        {programa,
         {"--datos=" + datos.string(), "--puerto=" + std::to_string(puerto)},
         std::nullopt,
         false},
        datos / "salida.txt");
    if (!pid) {
        std::fprintf(stderr, "no se pudo arrancar %s\n", programa.c_str());
        return 1;
    }
    auto inicio = reloj::now();
    bool listo = false;
    // ErrorHttp here means that the service isn't listening yet, so it is asked again after 10 ms,
    // for up to 20 s in all. A reply other than 200 is asked again at once.
    while (!listo && reloj::now() - inicio < std::chrono::seconds(20)) {
        try {
            ondivox::plataforma::PeticionHttp p;
            p.url = "http://127.0.0.1:" + std::to_string(puerto) + "/api/hola";
            listo = ondivox::plataforma::http_pedir(p).estado == 200;
        } catch (const ondivox::plataforma::ErrorHttp&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!listo) {
        std::fprintf(stderr, "el servicio no respondió\n");
        ondivox::plataforma::terminar_hijo(*pid);
        return 1;
    }
    // Lets the work of starting up settle, so that the reading is of an idle process.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto memoria_inicial = ondivox::plataforma::memoria_residente(*pid);

    // The warm-up and the timed requests send this same body, so the spread in the times doesn't
    // come from the text.
    std::string cuerpo =
        std::string(
            "{\"equipo_id\": \"0123456789abcdef0123456789abcdef\", \"pc_nombre\": \"ESTUDIO\", ") +
        "\"texto\": \"[alegre] " + FRASE_25 +
        "\", \"voz_id\": null, \"ganancia\": 0, \"compacto\": true}";
    std::vector<double> ms;
    size_t bytes = 0;
    pedir(puerto, "/api/tts", cuerpo);  // the first one warms the caches
    for (int i = 0; i < VUELTAS; ++i) {
        // pedir returns with the whole body, so the time covers the connection, the synthesis and
        // the transfer.
        auto t0 = reloj::now();
        auto r = pedir(puerto, "/api/tts", cuerpo);
        ms.push_back(std::chrono::duration<double, std::milli>(reloj::now() - t0).count());
        // Ends the run: an error reply may come back fast and would pull the median down.
        if (r.estado != 200) {
            std::fprintf(stderr, "respuesta %d: %s\n", r.estado, r.cuerpo.c_str());
            ondivox::plataforma::terminar_hijo(*pid);
            return 1;
        }
        bytes = r.cuerpo.size();
    }
    // The same rest as after start-up, so that the two memory figures compare.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto memoria_final = ondivox::plataforma::memoria_residente(*pid);
    ondivox::plataforma::terminar_hijo(*pid);
    // Waits for the process to end before its data directory is removed.
    ondivox::plataforma::esperar_hijo(*pid, 5);
    // With an error code a failed removal doesn't throw, and the results below still get printed.
    std::error_code ec;
    fs::remove_all(datos, ec);

    // Of 30 sorted times the median is the 16th and the p90 the 28th.
    std::sort(ms.begin(), ms.end());
    std::printf(
        "tts, 25 palabras, %d peticiones: mediana %.1f ms, p90 %.1f ms, máximo %.1f ms (MP3 de %zu "
        "bytes)\n",
        VUELTAS, ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), bytes);
    // A memory reading that failed prints as 0.0 MiB.
    std::printf("memoria residente en reposo: %.1f MiB al arrancar, %.1f MiB tras las peticiones\n",
                mib(memoria_inicial.value_or(0)), mib(memoria_final.value_or(0)));
    return 0;
}
