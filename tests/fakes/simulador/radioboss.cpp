// The RadioBoss simulator on its own, for manual runs and demos: it listens on the loopback
// port it is given, plays a small playlist in real time and prints every request.
//   simulador_radioboss [--puerto 9000] [--clave clave-rb] [--cruce 2000] [--sin-programador]
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/fakes/radioboss_simulado.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace ondivox::pruebas;

namespace {

// Owns the socket and serves one request on it; returning destroys the socket and so closes it.
void atender(tcp::socket s, RadioBossSimulado& sim) {
    beast::flat_buffer buf;
    http::request<http::string_body> pet;
    beast::error_code ec;
    http::read(s, buf, pet, ec);
    if (ec) return;
    // Only the method, path and query reach the simulator; headers and body are left out.
    PeticionRecibida p;
    p.metodo = std::string(pet.method_string());
    std::string objetivo(pet.target());
    auto q = objetivo.find('?');
    p.ruta = objetivo.substr(0, q);
    p.consulta = q == std::string::npos ? "" : objetivo.substr(q + 1);
    RespuestaFalsa r = sim.responder(p);
    // Holds the socket open in silence until the process ends. Only this connection's thread is
    // tied up.
    if (r.conducta == RespuestaFalsa::Conducta::callar)
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    // Any other conduct closes without a reply, and the reply's delay and drip are not applied
    // here.
    if (r.conducta == RespuestaFalsa::Conducta::responder) {
        http::response<http::string_body> res{static_cast<http::status>(r.estado), 11};
        // set() replaces, so of two headers with the same name the last one stays.
        for (auto& [k, v] : r.cabeceras) res.set(k, v);
        res.set(http::field::connection, "close");
        res.body() = r.cuerpo;
        res.prepare_payload();
        http::write(s, res, ec);
    }
    s.shutdown(tcp::socket::shutdown_both, ec);
}

}  // namespace

// Reads the options, fills the simulator and starts it playing, then listens and accepts until the
// process is stopped. Returns 2 for bad arguments and 1 when it cannot listen.
int main(int argc, char** argv) {
    RadioBossSimulado::Opciones op;
    op.servidor = false;
    op.cruce_ms = 2000;
    op.observador = [](const PedidoRadioBoss& p) {
        std::printf("%s\n", p.describir().c_str());
        // Shows each request at once even when the output goes to a pipe or a file, where it would
        // be buffered.
        std::fflush(stdout);
    };
    int puerto = 9000;
    bool programador = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that needs a value but comes last fails this test and falls through to the
        // usage message.
        bool hay = i + 1 < argc;
        if (a == "--puerto" && hay)
            puerto = std::atoi(argv[++i]);
        else if (a == "--clave" && hay)
            op.clave = argv[++i];
        else if (a == "--cruce" && hay)
            op.cruce_ms = std::atoll(argv[++i]);
        else if (a == "--sin-programador")
            programador = false;
        else {
            std::fprintf(stderr,
                         "uso: %s [--puerto N] [--clave TEXTO] [--cruce MS] [--sin-programador]\n",
                         argv[0]);
            return 2;
        }
    }

    RadioBossSimulado sim(op);
    sim.programador(programador);
    sim.poner_lista({
        {"C:\\Musica\\Mana - Rayando el sol.mp3", 250'000, "Maná", "Rayando el sol",
         "¿Dónde jugarán los niños?", "1990", "Rock"},
        {"C:\\Musica\\Juanes - La camisa negra.mp3", 216'000, "Juanes", "La camisa negra",
         "Mi sangre", "2004", "Pop"},
        {"C:\\Musica\\Shakira - Ojos asi.mp3", 238'000, "Shakira", "Ojos así", "", "", ""},
        {"C:\\Cortinas\\Identificacion.mp3", 12'000, "", "Identificación", "", "", ""},
    });
    sim.agregar_evento_emisora("Noticias de las 8", "C:\\Cortinas\\noticias.mp3");
    // The playlist is set and playing before the port opens, so the first client already finds it
    // so.
    sim.reproducir();

    asio::io_context io;
    tcp::acceptor aceptor(io);
    tcp::endpoint donde(asio::ip::make_address_v4("127.0.0.1"),
                        static_cast<unsigned short>(puerto));
    beast::error_code ec;
    aceptor.open(donde.protocol(), ec);
    // Each step runs only if the ones before it succeeded, so `ec` keeps the first error for the
    // message below.
    if (!ec) aceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) aceptor.bind(donde, ec);
    if (!ec) aceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        std::fprintf(stderr, "no se puede escuchar en 127.0.0.1:%d: %s\n", puerto,
                     ec.message().c_str());
        return 1;
    }
    std::printf("RadioBoss simulado en http://127.0.0.1:%d/ (clave \"%s\", cruce %lld ms)\n",
                puerto, op.clave.c_str(), op.cruce_ms);
    std::fflush(stdout);
    // This loop never ends, so `sim` outlives the detached threads that refer to it. A failed
    // accept is simply tried again.
    for (;;) {
        tcp::socket s(io);
        aceptor.accept(s, ec);
        if (ec) continue;
        // The lambda must be mutable to move the socket out of its own capture.
        std::thread([s = std::move(s), &sim]() mutable { atender(std::move(s), sim); }).detach();
    }
}
