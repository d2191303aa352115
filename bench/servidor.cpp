// Throughput and tail latency of the HTTP server: 50 clients ask over loopback as fast as they
// can, each on a new connection, as the engine serves them (HTTP/1.0): first GET /api/hola,
// then GET /api/estado while every loop of the engine runs against the RadioBoss simulator,
// both flat out and then with each client polling at the page's own pace.
// Beside each, in the same run and turn about, a minimal server whose threads already wait in
// accept and answer the same bytes: the floor that the engine's server is measured against.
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

#include "announcer/hilo_auto.h"
#include "api/servidor.h"
#include "api/vigilante.h"
#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/historial.h"
#include "core/reloj.h"
#include "core/version.h"
#include "hora/anunciador.h"
#include "onair/sonando.h"
#include "platform/sistema.h"
#include "schedule/anuncios.h"
#include "sections/programacion.h"
#include "sections/saludos.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/radioboss_simulado.h"
#include "update/actualizaciones.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using reloj = std::chrono::steady_clock;  // real time is what is being measured

namespace {

constexpr int CLIENTES = 50;
constexpr int PETICIONES = 20000;
constexpr int VUELTAS = 3;
constexpr int HILOS_BASE = 8;
constexpr auto TIEMPO_MAXIMO = std::chrono::seconds(20);
constexpr auto RITMO_PAGINA = std::chrono::milliseconds(1500);  // how often the page polls
constexpr auto TIEMPO_AL_RITMO = std::chrono::seconds(30);

std::string peticion_get(int puerto, const std::string& ruta) {
    return "GET " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
           "\r\nX-App: " + ondivox::APP_ID + "\r\n\r\n";
}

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

// The floor: threads blocked in accept, each reading one header and writing a fixed reply.
class ServidorBase {
  public:
    explicit ServidorBase(std::string respuesta) : respuesta_(std::move(respuesta)) {
        tcp::endpoint donde(asio::ip::make_address_v4("127.0.0.1"), 0);
        aceptor_.open(donde.protocol());
        aceptor_.bind(donde);
        aceptor_.listen(asio::socket_base::max_listen_connections);
        puerto_ = aceptor_.local_endpoint().port();
        for (int i = 0; i < HILOS_BASE; ++i) hilos_.emplace_back([this] { correr(); });
    }
    ~ServidorBase() {
        parar_ = true;
        // Each thread wakes on one last connection and sees the flag.
        for (size_t i = 0; i < hilos_.size(); ++i) {
            tcp::socket s(io_);
            boost::system::error_code ec;
            s.connect(aceptor_.local_endpoint(), ec);
        }
        for (auto& h : hilos_) h.join();
    }
    int puerto() const { return puerto_; }

  private:
    void correr() {
        while (!parar_) {
            boost::system::error_code ec;
            tcp::socket s = aceptor_.accept(ec);
            if (ec || parar_) continue;
            s.set_option(tcp::no_delay(true), ec);
            std::string r;
            char buf[4096];
            while (r.find("\r\n\r\n") == std::string::npos && !ec) {
                size_t n = s.read_some(asio::buffer(buf), ec);
                r.append(buf, n);
            }
            asio::write(s, asio::buffer(respuesta_), ec);
            s.shutdown(tcp::socket::shutdown_send, ec);
            s.close(ec);
        }
    }

    std::string respuesta_;
    asio::io_context io_;
    tcp::acceptor aceptor_{io_};
    int puerto_ = 0;
    std::atomic<bool> parar_{false};
    std::vector<std::thread> hilos_;
};

struct Cifras {
    size_t peticiones = 0;
    int fallidas = 0;
    double segundos = 0;
    double p50 = 0, p99 = 0, maxima = 0;
};

// Flat out, or with `ritmo`, each client asking once per period (their starts spread over
// it) for TIEMPO_AL_RITMO.
Cifras medir(int puerto, const std::string& ruta, reloj::duration ritmo = {}) {
    tcp::endpoint donde(asio::ip::make_address_v4("127.0.0.1"),
                        static_cast<unsigned short>(puerto));
    std::string peticion = peticion_get(puerto, ruta);
    std::atomic<int> repartidas{0}, fallidas{0};
    std::mutex m;  // guards latencias
    std::vector<double> latencias;
    latencias.reserve(PETICIONES);
    auto inicio = reloj::now();
    const bool al_ritmo = ritmo != reloj::duration{};
    auto limite = inicio + (al_ritmo ? TIEMPO_AL_RITMO : TIEMPO_MAXIMO);

    std::vector<std::thread> clientes;
    for (int c = 0; c < CLIENTES; ++c) {
        clientes.emplace_back([&, c] {
            asio::io_context io;
            std::vector<double> mias;
            auto turno = inicio + ritmo * c / CLIENTES;
            while ((al_ritmo || repartidas.fetch_add(1) < PETICIONES) && reloj::now() < limite) {
                if (al_ritmo) {
                    std::this_thread::sleep_until(turno);
                    turno += ritmo;
                }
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
    Cifras r;
    r.segundos = std::chrono::duration<double>(reloj::now() - inicio).count();
    std::sort(latencias.begin(), latencias.end());
    auto percentil = [&](double p) {
        if (latencias.empty()) return 0.0;
        size_t i = static_cast<size_t>(p * static_cast<double>(latencias.size() - 1));
        return latencias[i];
    };
    r.peticiones = latencias.size();
    r.fallidas = fallidas.load();
    r.p50 = percentil(0.50);
    r.p99 = percentil(0.99);
    r.maxima = latencias.empty() ? 0.0 : latencias.back();
    return r;
}

void mostrar(const char* quien, int vuelta, const Cifras& c) {
    std::printf(
        "  %-6s vuelta %d: %5zu peticiones (%d fallidas) en %5.2f s, %6.0f/s, "
        "p50 %5.2f ms, p99 %6.2f ms, máxima %6.2f ms\n",
        quien, vuelta, c.peticiones, c.fallidas, c.segundos,
        static_cast<double>(c.peticiones) / c.segundos, c.p50, c.p99, c.maxima);
}

// The engine's own reply to a route, so that the floor sends the same bytes.
std::string respuesta_del_motor(int puerto, const std::string& ruta) {
    asio::io_context io;
    tcp::socket s(io);
    s.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(puerto)});
    asio::write(s, asio::buffer(peticion_get(puerto, ruta)));
    std::string r;
    char buf[4096];
    boost::system::error_code ec;
    while (!ec) r.append(buf, s.read_some(asio::buffer(buf), ec));
    return r;
}

// Rounds of the engine and of its floor, turn about; the median p99 of each. False when a
// request failed.
bool comparar(int puerto, const std::string& ruta, reloj::duration ritmo = {}) {
    ServidorBase base(respuesta_del_motor(puerto, ruta));
    const bool al_ritmo = ritmo != reloj::duration{};
    if (al_ritmo)
        std::printf("GET %s, %d clientes que piden cada %.1f s como la página\n", ruta.c_str(),
                    CLIENTES, std::chrono::duration<double>(ritmo).count());
    else
        std::printf("GET %s, %d clientes concurrentes, una conexión por petición\n", ruta.c_str(),
                    CLIENTES);
    int fallidas = 0;
    std::vector<double> p99_motor, p99_base;
    for (int v = 1; v <= (al_ritmo ? 1 : VUELTAS); ++v) {
        auto m = medir(puerto, ruta, ritmo);
        mostrar("motor", v, m);
        auto b = medir(base.puerto(), ruta, ritmo);
        mostrar("base", v, b);
        fallidas += m.fallidas + b.fallidas;
        p99_motor.push_back(m.p99);
        p99_base.push_back(b.p99);
    }
    std::sort(p99_motor.begin(), p99_motor.end());
    std::sort(p99_base.begin(), p99_base.end());
    double pm = p99_motor[p99_motor.size() / 2], pb = p99_base[p99_base.size() / 2];
    std::printf("  p99 mediano: motor %.2f ms, base %.2f ms (%.2f veces)\n", pm, pb, pm / pb);
    return fallidas == 0;
}

// An engine with work to show and every loop running: RadioBoss playing and polled, the
// announcer, time and ads switched on, a full history; the services it would ask point at a
// closed port, so their loops fail at once as they do offline.
void motor_ocupado(ondivox::pruebas::RadioBossSimulado& rb) {
    using namespace ondivox;
    for (const char* v : {"ONDIVOX_SERVICIO_URL", "ONDIVOX_ACTUALIZACION_URL"})
        plataforma::fijar_variable(v, "http://127.0.0.1:9");
    rb.poner_lista(
        {{"uno.mp3", 200'000, "Maná", "Oye"}, {"dos.mp3", 240'000, "Shakira", "Antología"}});
    rb.reproducir();
    Json c = rb.conf();
    c["auto"]["activo"] = true;
    c["hora"]["activo"] = true;
    guardar_cfg(c);
    Json anuncios = Json::array();
    for (int i = 0; i < 12; ++i)
        anuncios.push_back(
            {{"id", "a" + std::to_string(i)},
             {"nombre", "Cuña " + std::to_string(i)},
             {"activo", true},
             {"horario",
              {{"tipo", "intervalo"}, {"desde", "00:00"}, {"hasta", "23:59"}, {"cada", 15 + i}}}});
    guardar_json("anuncios", anuncios);
    for (int i = 0; i < 400; ++i)
        log("Locución", "Entrada de historial número " + std::to_string(i));
    hilo_reloj();
    hilo_sonando();
    hilo_programador();
    hilo_programacion();
    hilo_auto();
    hilo_hora();
    hilo_saludos();
    vigilante();
    hilo_actualizaciones();
}

}  // namespace

int main() {
    ondivox::pruebas::AlmacenDePrueba almacen;
    ondivox::Servidor servidor(0);
    std::thread hilo([&] { servidor.servir(); });
    bool bien = comparar(servidor.puerto(), "/api/hola");
    ondivox::pruebas::RadioBossSimulado rb;
    motor_ocupado(rb);
    bien = comparar(servidor.puerto(), "/api/estado") && bien;
    bien = comparar(servidor.puerto(), "/api/estado", RITMO_PAGINA) && bien;
    std::printf("  hilos del motor al final: %d\n", servidor.hilos());
    servidor.detener();
    hilo.join();
    return bien ? 0 : 1;
}
