// Throughput and tail latency of the HTTP server: 50 clients ask GET /api/hola over loopback
// as fast as they can, each on a new connection, as the engine serves them (HTTP/1.0).
// Bounded both by a request count and by wall time.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/servidor.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using reloj = std::chrono::steady_clock;  // real time is what is being measured

namespace {

constexpr int CLIENTES = 50;
constexpr int PETICIONES = 20000;
constexpr auto TIEMPO_MAXIMO = std::chrono::seconds(20);

// One exchange; false when it failed or the reply was not a 200.
bool una_peticion(asio::io_context& io, const tcp::endpoint& donde, const std::string& peticion) {
    boost::system::error_code ec;
    tcp::socket s(io);
    s.connect(donde, ec);
    if (ec) return false;
    asio::write(s, asio::buffer(peticion), ec);
    if (ec) return false;
    std::string r;
    char buf[4096];
    for (;;) {
        size_t n = s.read_some(asio::buffer(buf), ec);
        r.append(buf, n);
        if (ec) break;
    }
    return ec == asio::error::eof && r.rfind("HTTP/1.0 200", 0) == 0;
}

}  // namespace

int main() {
    ondivox::Servidor servidor(0);
    std::thread hilo([&] { servidor.servir(); });
    tcp::endpoint donde(asio::ip::make_address_v4("127.0.0.1"),
                        static_cast<unsigned short>(servidor.puerto()));
    std::string peticion =
        "GET /api/hola HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(servidor.puerto()) +
        "\r\n\r\n";

    std::atomic<int> repartidas{0}, fallidas{0};
    std::mutex m;  // guards latencias
    std::vector<double> latencias;
    latencias.reserve(PETICIONES);
    auto inicio = reloj::now();
    auto limite = inicio + TIEMPO_MAXIMO;

    std::vector<std::thread> clientes;
    for (int c = 0; c < CLIENTES; ++c) {
        clientes.emplace_back([&] {
            asio::io_context io;
            std::vector<double> mias;
            while (repartidas.fetch_add(1) < PETICIONES && reloj::now() < limite) {
                auto t0 = reloj::now();
                bool ok = una_peticion(io, donde, peticion);
                auto t1 = reloj::now();
                if (!ok) ++fallidas;
                mias.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
            std::lock_guard l(m);
            latencias.insert(latencias.end(), mias.begin(), mias.end());
        });
    }
    for (auto& c : clientes) c.join();
    double segundos = std::chrono::duration<double>(reloj::now() - inicio).count();
    servidor.detener();
    hilo.join();

    std::sort(latencias.begin(), latencias.end());
    auto percentil = [&](double p) {
        if (latencias.empty()) return 0.0;
        size_t i = static_cast<size_t>(p * static_cast<double>(latencias.size() - 1));
        return latencias[i];
    };
    std::printf("GET /api/hola, %d clientes concurrentes, una conexión por petición\n", CLIENTES);
    std::printf("  peticiones:        %zu (%d fallidas) en %.2f s\n", latencias.size(),
                fallidas.load(), segundos);
    std::printf("  peticiones/s:      %.0f\n", static_cast<double>(latencias.size()) / segundos);
    std::printf("  latencia p50:      %.2f ms\n", percentil(0.50));
    std::printf("  latencia p99:      %.2f ms\n", percentil(0.99));
    std::printf("  latencia máxima:   %.2f ms\n", latencias.empty() ? 0.0 : latencias.back());
    return fallidas.load() == 0 ? 0 : 1;
}
