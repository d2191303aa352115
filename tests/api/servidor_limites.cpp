// What the server does under load from outside: idle and slow connections, too many at once,
// handlers that wait, and running out of descriptors. /api/hola must answer throughout.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "api/manejador.h"
#include "api/rutas.h"
#include "api/servidor.h"
#include "core/json.h"
#include "platform/descriptores.h"
#include "tests/api/servidor_en_marcha.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/sanitizadores.h"

namespace ondivox::pruebas {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using reloj = std::chrono::steady_clock;  // what is measured is real time

const char* OCUPADO =
    R"({"detail": "El motor está atendiendo demasiadas peticiones; inténtalo de nuevo en unos segundos."})";

// A route that waits until the test opens it: a handler busy for as long as it takes.
struct Barrera {
    std::mutex m;  // guards dentro and abierta
    std::condition_variable cambio;
    int dentro = 0;
    bool abierta = false;

    void cerrar() {
        std::lock_guard l(m);
        abierta = false;
    }
    void abrir() {
        std::lock_guard l(m);
        abierta = true;
        cambio.notify_all();
    }
    bool esperar_dentro(int n) {
        std::unique_lock l(m);
        return cambio.wait_for(l, 10s, [&] { return dentro >= n; });
    }
};

Barrera& barrera() {
    static Barrera b;
    static std::once_flag una;
    std::call_once(una, [] {
        rutas().registrar_get("/api/prueba/barrera", [](Manejador&) -> Respuesta {
            auto& b = barrera();
            std::unique_lock l(b.m);
            ++b.dentro;
            b.cambio.notify_all();
            b.cambio.wait_for(l, 10s, [&] { return b.abierta; });
            --b.dentro;
            return Json{{"ok", true}};
        });
        rutas().registrar_post("/api/prueba/eco_limites",
                               [](Manejador& m) -> Respuesta { return m._datos(); });
    });
    return b;
}

class ServidorLimitado {
  public:
    explicit ServidorLimitado(LimitesServidor l = {})
        : servidor_(0, l), hilo_([this] {
              servidor_.servir();
              terminado_ = true;
          }) {}
    ~ServidorLimitado() {
        servidor_.detener();
        hilo_.join();
    }
    int puerto() const { return servidor_.puerto(); }
    Servidor& servidor() { return servidor_; }
    bool sirve() const { return !terminado_; }

  private:
    AlmacenDePrueba almacen_;
    std::atomic<bool> terminado_{false};
    Servidor servidor_;
    std::thread hilo_;
};

// A raw client connection.
class Enchufe {
  public:
    explicit Enchufe(int puerto) {
        s_.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(puerto)});
    }
    void enviar(const std::string& b) {
        boost::system::error_code ec;
        asio::write(s_, asio::buffer(b), ec);
    }
    void terminar_envio() {
        boost::system::error_code ec;
        s_.shutdown(tcp::socket::shutdown_send, ec);
    }
    // Everything the server sent until it closed; absent when it has not closed in time.
    std::optional<std::string> hasta_el_cierre(std::chrono::milliseconds limite = 5s) {
        auto lectura = std::async(std::launch::async, [this] {
            std::string todo;
            char buf[4096];
            boost::system::error_code ec;
            while (!ec) todo.append(buf, s_.read_some(asio::buffer(buf), ec));
            return todo;
        });
        if (lectura.wait_for(limite) == std::future_status::ready) return lectura.get();
        boost::system::error_code ec;
        s_.shutdown(tcp::socket::shutdown_both, ec);
        lectura.wait();
        return std::nullopt;
    }

  private:
    asio::io_context io_;
    tcp::socket s_{io_};
};

// /api/hola: its status and how long it took.
std::pair<int, double> hola(int puerto) {
    auto t0 = reloj::now();
    // Long enough for a loaded Wine to accept the batch of idle connections queued before it.
    auto r = crudo(puerto, peticion(puerto, "GET", "/api/hola", false), 15s);
    double ms = std::chrono::duration<double, std::milli>(reloj::now() - t0).count();
    return {r.completa ? r.estado : 0, ms};
}

void esperar_real(std::chrono::milliseconds t) {
    std::this_thread::sleep_for(t);  // the server's own real-time deadlines are what is tested
}

// 5,000 idle connections opened in batches, /api/hola asked after each; the slowest answer in
// ms. The server must keep running, drop the oldest idle ones and hold no thread for them.
double cinco_mil_mudas() {
    if (auto l = plataforma::limite_archivos()) {
        plataforma::fijar_limite_archivos(l->maximo);
        if (plataforma::limite_archivos()->actual < 5200) return -1;  // too few
    }
    LimitesServidor l;
    l.reposo_hilo = 0.2;
    ServidorLimitado s(l);
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> mudas;
    tcp::endpoint donde(asio::ip::make_address_v4("127.0.0.1"),
                        static_cast<unsigned short>(s.puerto()));
    double peor = 0;
    for (int tanda = 0; tanda < 10; ++tanda) {
        for (int i = 0; i < 500; ++i) {
            mudas.push_back(std::make_unique<tcp::socket>(io));
            mudas.back()->connect(donde);
        }
        esperar_real(20ms);
        auto [estado, ms] = hola(s.puerto());
        EXPECT_EQ(estado, 200) << "tras " << mudas.size() << " conexiones mudas";
        peor = std::max(peor, ms);
    }
    // The oldest idle ones made room; no idle one holds a thread.
    for (int i = 0; i < 5; ++i) {
        char c;
        boost::system::error_code ec;
        mudas[i]->read_some(asio::buffer(&c, 1), ec);
        EXPECT_TRUE(ec) << i;
    }
    EXPECT_TRUE(esperar_que([&] { return s.servidor().hilos() <= l.hilos_listos + 1; }, 5s))
        << s.servidor().hilos() << " hilos";
    EXPECT_TRUE(s.sirve());
    return peor;
}

TEST(ServidorLimites, cinco_mil_conexiones_mudas_no_lo_paran) {
    if (cinco_mil_mudas() < 0) GTEST_SKIP() << "pocos descriptores";
}

// A hola stuck behind a silent or slow connection waits for a deadline (10 s) or for that
// sender (about 0.7 s); in ms, a bound far from both that a suite sharing two busy cores keeps.
// The latency itself is the benchmark's to measure.
constexpr double BIEN_POR_DELANTE = 250;

// Apart, because Wine's sockets take about a millisecond for each connection.
TEST(ServidorLimites, cinco_mil_conexiones_mudas_no_retrasan_a_hola) {
    if (BAJO_SANITIZADORES) GTEST_SKIP() << "los tiempos no son los del motor";
    double peor = cinco_mil_mudas();
    if (peor < 0) GTEST_SKIP() << "pocos descriptores";
    EXPECT_LT(peor, BIEN_POR_DELANTE) << "ms de la respuesta más lenta";
}

TEST(ServidorLimites, sin_descriptores_sigue_y_acepta_cuando_vuelve_a_haberlos) {
    auto limite = plataforma::limite_archivos();
    if (!limite) GTEST_SKIP() << "el sistema no limita los descriptores por proceso";
#if defined(CON_ASAN)
    // The sanitizers' type checks open a pipe to read memory: without descriptors they report
    // valid objects as broken.
    GTEST_SKIP() << "los sanitizadores necesitan descriptores propios";
#endif
    ServidorLimitado s;
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> mudas;
    {
        tcp::socket sonda(io);
        sonda.open(tcp::v4());
        // New descriptors take the lowest free numbers: about 40 more fit below this.
        ASSERT_TRUE(plataforma::fijar_limite_archivos(
            static_cast<std::uint64_t>(sonda.native_handle()) + 40));
    }
    tcp::endpoint donde(asio::ip::make_address_v4("127.0.0.1"),
                        static_cast<unsigned short>(s.puerto()));
    // Until this process has none left: the server's accept fails on the ones still queued.
    for (int i = 0; i < 200; ++i) {
        auto m = std::make_unique<tcp::socket>(io);
        boost::system::error_code ec;
        m->connect(donde, ec);
        if (ec) break;
        mudas.push_back(std::move(m));
    }
    esperar_real(300ms);
    mudas.clear();
    plataforma::fijar_limite_archivos(limite->actual);
    EXPECT_TRUE(esperar_que([&] { return hola(s.puerto()).first == 200; }, 5s));
    EXPECT_TRUE(s.sirve());
}

TEST(ServidorLimites, los_plazos_cierran_lo_que_no_avanza) {
    barrera();
    LimitesServidor l;
    l.plazo_cabecera = 0.3;
    l.plazo_inactividad = 0.3;
    ServidorLimitado s(l);
    std::string eco =
        "POST /api/prueba/eco_limites HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.puerto()) +
        "\r\nX-App: ondivox\r\nContent-Length: 100\r\n\r\n{\"a\": ";
    struct {
        const char* caso;
        std::string bytes;
        const char* respuesta;  // "" for a close without a reply
    } casos[] = {
        {"nada", "", ""},
        {"cabecera a medias", "GET /api/hola HTTP/1.1\r\nHost: 127", ""},
        {"cuerpo a medias", eco, R"({"detail": "Petición no válida"})"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.caso);
        Enchufe e(s.puerto());
        e.enviar(c.bytes);
        auto t0 = reloj::now();
        auto r = e.hasta_el_cierre(3s);
        ASSERT_TRUE(r) << "no se cerró";
        EXPECT_LT(reloj::now() - t0, 2s);
        if (!*c.respuesta) {
            EXPECT_EQ(*r, "");
        } else {
            EXPECT_EQ(r->substr(r->find("\r\n\r\n") + 4), c.respuesta);
        }
    }
    // The header's deadline counts from acceptance: a byte now and then does not extend it.
    Enchufe goteo(s.puerto());
    std::atomic<bool> cerrada{false};
    std::thread envio([&] {
        for (char c : std::string("GET /api/hola HTTP/1.1\r\nX-Relleno: ") + std::string(40, 'x')) {
            if (cerrada) return;
            goteo.enviar(std::string(1, c));
            esperar_real(50ms);
        }
    });
    auto r = goteo.hasta_el_cierre(1500ms);
    cerrada = true;
    envio.join();
    EXPECT_TRUE(r) << "la cabecera por goteo siguió abierta";
}

TEST(ServidorLimites, al_tope_cae_la_muda_mas_antigua_y_solo_con_todas_ocupadas_hay_503) {
    auto& b = barrera();
    b.cerrar();
    LimitesServidor l;
    l.conexiones = 4;
    ServidorLimitado s(l);
    std::vector<std::unique_ptr<Enchufe>> mudas;
    for (int i = 0; i < 4; ++i) {
        mudas.push_back(std::make_unique<Enchufe>(s.puerto()));
        // In the waiting room before the next comes, so that the room holds them in this order
        // however late a busy machine runs their threads.
        ASSERT_TRUE(esperar_que([&] { return s.servidor().en_sala() == i + 1; }, 5s)) << i;
    }
    EXPECT_EQ(hola(s.puerto()).first, 200);
    auto primera = mudas[0]->hasta_el_cierre(2s);
    EXPECT_TRUE(primera && primera->empty()) << "la más antigua no se cerró";
    // Until hola's own connection has left the server: while it counts, the fourth of the
    // requests below finds every place busy and gets the 503.
    ASSERT_TRUE(s.servidor().esperar_conexiones());

    // Four requests busy in their handler: nobody is left to drop.
    std::vector<std::future<RespuestaCruda>> ocupadas;
    for (int i = 0; i < 4; ++i)
        ocupadas.push_back(std::async(std::launch::async, [&] {
            return crudo(s.puerto(), peticion(s.puerto(), "GET", "/api/prueba/barrera"));
        }));
    ASSERT_TRUE(b.esperar_dentro(4));
    auto lleno = crudo(s.puerto(), peticion(s.puerto(), "GET", "/api/hola", false));
    EXPECT_EQ(lleno.estado, 503);
    EXPECT_EQ(lleno.cuerpo, OCUPADO);
    b.abrir();
    for (auto& o : ocupadas) EXPECT_EQ(o.get().estado, 200);
    EXPECT_EQ(hola(s.puerto()).first, 200);
    EXPECT_TRUE(s.sirve());
}

TEST(ServidorLimites, un_manejador_que_espera_no_detiene_a_nadie_y_los_hilos_se_reusan) {
    auto& b = barrera();
    b.cerrar();
    LimitesServidor l;
    l.hilos_listos = 2;
    l.reposo_hilo = 0.2;
    ServidorLimitado s(l);
    std::vector<std::future<RespuestaCruda>> ocupadas;
    for (int i = 0; i < 10; ++i)
        ocupadas.push_back(std::async(std::launch::async, [&] {
            return crudo(s.puerto(), peticion(s.puerto(), "GET", "/api/prueba/barrera"));
        }));
    ASSERT_TRUE(b.esperar_dentro(10));
    // Answered while all ten still wait (the latency bounds are the tests above).
    EXPECT_EQ(hola(s.puerto()).first, 200);
    {
        std::lock_guard l(b.m);
        EXPECT_EQ(b.dentro, 10);
    }
    b.abrir();
    for (auto& o : ocupadas) EXPECT_EQ(o.get().estado, 200);
    // The extra threads end once idle; the ready ones serve one request after another.
    EXPECT_TRUE(esperar_que([&] { return s.servidor().hilos() == 2; }, 5s)) << s.servidor().hilos();
    int antes = s.servidor().hilos_lanzados();
    // A thread per connection would be 50; a few come when a busy machine keeps a finished
    // thread from its accept in time.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(hola(s.puerto()).first, 200);
    EXPECT_LE(s.servidor().hilos_lanzados() - antes, 10);
}

// 40 connections sending their header or their body a byte at a time while /api/hola is
// asked; each slow one is answered in the end. The slowest hola in ms.
double remitentes_lentos() {
    barrera();
    ServidorLimitado s;
    std::string cabecera = peticion(s.puerto(), "GET", "/api/hola", false);
    std::string eco = peticion(s.puerto(), "POST", "/api/prueba/eco_limites", true, {},
                               "{\"texto\": \"" + std::string(30, 'a') + "\"}");
    std::atomic<bool> fin{false};
    std::vector<std::thread> lentos;
    std::atomic<int> bien{0};
    for (int i = 0; i < 40; ++i) {
        // Half send their header slowly, half their body.
        lentos.emplace_back([&, i] {
            Enchufe e(s.puerto());
            const std::string& todo = i % 2 ? eco : cabecera;
            size_t desde = i % 2 ? todo.find("\r\n\r\n") + 4 : 0;
            e.enviar(todo.substr(0, desde));
            for (size_t j = desde; j < todo.size(); ++j) {
                e.enviar(todo.substr(j, 1));
                if (!fin) esperar_real(15ms);
            }
            auto r = e.hasta_el_cierre();
            if (r && r->rfind("HTTP/1.0 200", 0) == 0) ++bien;
        });
    }
    double peor = 0;
    for (int i = 0; i < 20; ++i) {
        auto [estado, ms] = hola(s.puerto());
        EXPECT_EQ(estado, 200);
        peor = std::max(peor, ms);
        esperar_real(40ms);
    }
    fin = true;
    for (auto& t : lentos) t.join();
    EXPECT_EQ(bien, 40);
    return peor;
}

TEST(ServidorLimites, los_remitentes_lentos_acaban_respondidos) {
    remitentes_lentos();
}

// Apart, for the same reason as the idle ones.
TEST(ServidorLimites, los_remitentes_lentos_no_retrasan_a_hola) {
    if (BAJO_SANITIZADORES) GTEST_SKIP() << "los tiempos no son los del motor";
    EXPECT_LT(remitentes_lentos(), BIEN_POR_DELANTE) << "ms de la respuesta más lenta";
}

}  // namespace
}  // namespace ondivox::pruebas
