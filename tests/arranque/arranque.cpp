// Start-up of the real program on a data folder of its own. These tests use the engine's
// fixed ports (8765..8799): each runs in a network of its own, or in turns under Wine.
#include "arranque/arranque.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
#include <thread>

#include "api/servidor.h"
#include "core/almacen.h"
#include "core/json.h"
#include "core/lectura.h"
#include "core/tiempo.h"
#include "platform/cerrojo.h"
#include "platform/http.h"
#include "platform/sistema.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/servidor_falso.h"

namespace ondivox {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using pruebas::esperar_que;
using pruebas::leer;

constexpr bool kWindows = ONDIVOX_PRUEBAS_EN_WINDOWS;

std::optional<Json> hola(int puerto) {
    try {
        plataforma::PeticionHttp p;
        p.url = "http://127.0.0.1:" + std::to_string(puerto) + "/api/hola";
        p.espera_conexion = p.espera_respuesta = 2;
        return analizar_json(plataforma::http_pedir(p).cuerpo);
    } catch (const plataforma::ErrorHttp&) {
        return std::nullopt;
    }
}

// Holds loopback ports the way another program would.
class Ocupados {
  public:
    // False when another program already holds the port (then it is taken all the same).
    bool tomar(int puerto) {
        auto a = std::make_unique<asio::ip::tcp::acceptor>(io_);
        boost::system::error_code ec;
        a->open(asio::ip::tcp::v4(), ec);
        // Like most servers; it also lets us take a port that a finished test left in TIME_WAIT.
        a->set_option(asio::socket_base::reuse_address(true), ec);
        a->bind({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(puerto)}, ec);
        if (!ec) a->listen(asio::socket_base::max_listen_connections, ec);
        if (ec) return false;
        tomados_.push_back(std::move(a));
        return true;
    }

  private:
    asio::io_context io_;
    std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> tomados_;
};

// One user's machine: a data folder, a browser that only notes how it was called, and the
// engines started on it (ended by pid when the test is over).
class Arranque : public ::testing::Test {
  protected:
    void SetUp() override {
        appdata_ = tmp_.ruta() / "appdata";
        fs::create_directories(appdata_);
        ventana_ = tmp_.ruta() / "ventana.txt";
        fs::path bin = tmp_.ruta() / "bin";
        fs::path destino =
            kWindows ? tmp_.ruta() / "local" / "Microsoft" / "Edge" / "Application" / "msedge.exe"
                     : bin / "microsoft-edge";
        fs::create_directories(destino.parent_path());
        fs::copy_file(ONDIVOX_NAVEGADOR_FALSO, destino);
        for (auto& e : plataforma::entorno()) {
            auto igual = e.find('=');
            std::string nombre = e.substr(0, igual);
            if (nombre == "APPDATA" || nombre == "HOME" || nombre == "PATH" ||
                nombre == "LOCALAPPDATA" || nombre == "ProgramFiles" ||
                nombre == "ProgramFiles(x86)" || nombre == "ONDIVOX_SERVICIO_URL")
                continue;
            entorno_.push_back(e);
        }
        std::string path = plataforma::variable("PATH").value_or("");
        entorno_.push_back("APPDATA=" + appdata_.string());
        entorno_.push_back("HOME=" + tmp_.ruta().string());
        entorno_.push_back("PATH=" + bin.string() + (kWindows ? ";" : ":") + path);
        entorno_.push_back("LOCALAPPDATA=" + (tmp_.ruta() / "local").string());
        entorno_.push_back("ProgramFiles=" + (tmp_.ruta() / "pf").string());
        entorno_.push_back("ProgramFiles(x86)=" + (tmp_.ruta() / "pf86").string());
        entorno_.push_back("ONDIVOX_PRUEBA_VENTANA=" + ventana_.string());
        // The engine asks the voice service for greetings from its start: here, nobody on
        // loopback, never the real one.
        entorno_.push_back("ONDIVOX_SERVICIO_URL=http://127.0.0.1:9");
    }

    void TearDown() override {
        for (int pid : pids_) plataforma::terminar_hijo(pid);
    }

    int lanzar(std::vector<std::string> args) {
        plataforma::Lanzamiento l{pruebas::ruta_programa(), std::move(args), entorno_, false};
        auto pid = plataforma::lanzar_hijo(l, salida_);
        // Wine on a busy machine now and then refuses to create a process; what is tested
        // here is what the engine does once started.
        if (!pid) pid = plataforma::lanzar_hijo(l, salida_);
        EXPECT_TRUE(pid.has_value());
        pids_.push_back(pid.value_or(-1));
        return pid.value_or(-1);
    }

    fs::path datos() const { return appdata_ / "Ondivox"; }

    // The port of the engine of this data folder, once it answers.
    std::optional<int> puerto_en_marcha() {
        std::optional<int> puerto;
        esperar_que([&] {
            auto texto = leer(datos() / PUERTO_ARCH);
            auto p = entero(Json(texto));
            if (!p) return false;
            auto h = hola(static_cast<int>(*p));
            if (!h || campo(*h, "app") != "ondivox") return false;
            puerto = static_cast<int>(*p);
            return true;
        });
        return puerto;
    }

    std::string salida() { return leer(salida_); }

    pruebas::CarpetaTemporal tmp_;
    fs::path appdata_, ventana_, salida_ = tmp_.ruta() / "salida.txt";
    std::vector<std::string> entorno_;
    std::vector<int> pids_;
};

TEST_F(Arranque, en_segundo_plano_escribe_su_puerto_responde_y_no_abre_ventana) {
    lanzar({"--segundo-plano"});
    auto puerto = puerto_en_marcha();
    ASSERT_TRUE(puerto) << salida();
    EXPECT_GE(*puerto, PUERTO_PRIMERO);
    EXPECT_LE(*puerto, PUERTO_ULTIMO);
    EXPECT_EQ(leer(datos() / PUERTO_ARCH), std::to_string(*puerto));  // no line end
    for (const char* d : {"audios", "anuncios", "efectos"})
        EXPECT_TRUE(fs::is_directory(datos() / d)) << d;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the window's 0.6 s
    EXPECT_FALSE(fs::exists(ventana_));
}

TEST_F(Arranque, abre_la_ventana_de_aplicacion_con_sus_siete_argumentos) {
    lanzar({});
    auto puerto = puerto_en_marcha();
    ASSERT_TRUE(puerto) << salida();
    ASSERT_TRUE(esperar_que([&] { return leer(ventana_).find("--\n") != std::string::npos; }));
    std::string esperado =
        "--app=http://127.0.0.1:" + std::to_string(*puerto) +
        "/\n--user-data-dir=" + (datos() / "ventana").string() +
        "\n--window-size=1400,900\n--no-first-run\n--no-default-browser-check\n"
        "--autoplay-policy=no-user-gesture-required\n--disable-features=Translate\n--\n";
    EXPECT_EQ(leer(ventana_), esperado);
}

TEST_F(Arranque, un_segundo_arranque_solo_abre_una_ventana_en_el_motor_que_corre) {
    lanzar({"--segundo-plano"});
    auto puerto = puerto_en_marcha();
    ASSERT_TRUE(puerto) << salida();

    int segundo = lanzar({});
    EXPECT_EQ(plataforma::esperar_hijo(segundo, 20), 0) << salida();
    // The browser is started without waiting for it: it may write after the engine ended.
    ASSERT_TRUE(esperar_que([&] { return leer(ventana_).find("--\n") != std::string::npos; }));
    EXPECT_EQ(leer(ventana_).rfind("--app=http://127.0.0.1:" + std::to_string(*puerto) + "/\n", 0),
              0u);

    fs::remove(ventana_);
    int tercero = lanzar({"--segundo-plano"});
    EXPECT_EQ(plataforma::esperar_hijo(tercero, 20), 0) << salida();
    EXPECT_FALSE(fs::exists(ventana_));
    EXPECT_EQ(leer(datos() / PUERTO_ARCH),
              std::to_string(*puerto));  // only the first engine writes it
}

TEST_F(Arranque, un_archivo_de_puerto_viejo_no_bloquea) {
    for (std::string viejo : {"no es un puerto", "8799"}) {
        pruebas::escribir(datos() / PUERTO_ARCH, viejo);
        int pid = lanzar({"--segundo-plano"});
        auto puerto = puerto_en_marcha();
        ASSERT_TRUE(puerto) << viejo << ": " << salida();
        plataforma::terminar_hijo(pid);
    }
}

TEST_F(Arranque, con_el_primer_puerto_ocupado_usa_el_siguiente_libre) {
    Ocupados otros;
    if (!otros.tomar(PUERTO_PRIMERO)) GTEST_SKIP() << "another program holds " << PUERTO_PRIMERO;
    std::optional<int> libre;
    if (auto s = servidor_en_puerto_libre()) libre = s->puerto();  // and free again
    ASSERT_TRUE(libre);
    lanzar({"--segundo-plano"});
    EXPECT_EQ(puerto_en_marcha(), libre) << salida();
    EXPECT_GT(*libre, PUERTO_PRIMERO);
}

TEST_F(Arranque, sin_puertos_libres_termina_con_1_y_lo_dice) {
    Ocupados otros;
    for (int p = PUERTO_PRIMERO; p <= PUERTO_ULTIMO; ++p) otros.tomar(p);
    ASSERT_FALSE(servidor_en_puerto_libre());
    int pid = lanzar({"--segundo-plano"});
    EXPECT_EQ(plataforma::esperar_hijo(pid, 20), 1);
    EXPECT_NE(salida().find("No hay puertos libres"), std::string::npos) << salida();
}

// The instance check in-process, against a peer on the stored port that answers each way.
TEST(YaAbierto, solo_un_motor_que_dice_ser_ondivox_cuenta) {
    pruebas::AlmacenDePrueba almacen;
    using R = pruebas::RespuestaFalsa;
    struct Caso {
        const char* nombre;
        R respuesta;
        bool es_motor;
    };
    std::vector<Caso> casos = {
        {"el motor", R::json({{"app", "ondivox"}, {"version", "6.6"}}), true},
        {"con otro estado", R::json({{"app", "ondivox"}}, 500), true},  // the status is not read
        {"otra aplicación", R::json({{"app", "otra"}}), false},
        {"sin JSON", R::texto("ondivox"), false},
        {"JSON sin objeto", R::json(Json::array({"ondivox"})), false},
        {"cuelga", R::cortar(), false},
        {"calla", R::callar(), false},
        {"tarde", R::json({{"app", "ondivox"}}).con_demora(2), false},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        pruebas::ServidorFalso otro;
        otro.en("GET", "/api/hola", c.respuesta);
        pruebas::escribir(APP_DIR / PUERTO_ARCH, " " + std::to_string(otro.puerto()) + "\n");
        auto inicio = std::chrono::steady_clock::now();
        EXPECT_EQ(ya_abierto(), c.es_motor ? std::optional<int>(otro.puerto()) : std::nullopt);
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(1900));
    }
    pruebas::ServidorFalso otro;
    otro.rechazar();  // nothing listens on the stored port
    for (std::string guardado :
         std::vector<std::string>{std::to_string(otro.puerto()), "", "no", "0", "70000"}) {
        pruebas::escribir(APP_DIR / PUERTO_ARCH, guardado);
        EXPECT_EQ(ya_abierto(), std::nullopt) << guardado;
    }
}

// A start that cannot take the data folder's lock waits for the engine that holds it, and
// takes the lock itself when that one ends before it serves.
TEST_F(Arranque, sin_el_cerrojo_espera_al_que_lo_tiene) {
    fs::create_directories(datos());
    auto cerrojo = plataforma::CerrojoArchivo::tomar(datos() / CERROJO_ARCH);
    ASSERT_TRUE(cerrojo);
    int pid = lanzar({"--segundo-plano"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(plataforma::esperar_hijo(pid, 0), std::nullopt) << salida();
    EXPECT_FALSE(fs::exists(datos() / PUERTO_ARCH));
    cerrojo.reset();
    EXPECT_TRUE(puerto_en_marcha()) << salida();
}

// Starts at the same instant on one data folder: exactly one engine survives each round, the
// others find it and end with 0. Each round begins with the port file of the one before.
TEST_F(Arranque, diez_arranques_a_la_vez_dejan_un_solo_motor) {
    constexpr int kRondas = 50, kArranques = 10;
    for (int ronda = 0; ronda < kRondas; ++ronda) {
        SCOPED_TRACE("ronda " + std::to_string(ronda));
        std::vector<int> vivos;
        for (int i = 0; i < kArranques; ++i) vivos.push_back(lanzar({"--segundo-plano"}));
        std::vector<int> estados;
        auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (vivos.size() > 1 && std::chrono::steady_clock::now() < limite) {
            std::erase_if(vivos, [&](int pid) {
                auto estado = plataforma::esperar_hijo(pid, 0);
                if (estado) estados.push_back(*estado);
                return estado.has_value();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pids_ = vivos;  // the ended ones are reaped: never signalled again
        EXPECT_EQ(estados, std::vector<int>(kArranques - 1, 0)) << salida();
        ASSERT_EQ(vivos.size(), 1u) << salida();
        auto puerto = puerto_en_marcha();
        ASSERT_TRUE(puerto) << salida();
        EXPECT_EQ(plataforma::esperar_hijo(vivos[0], 0), std::nullopt);
        plataforma::terminar_hijo(vivos[0]);
        pids_.clear();
    }
}

// How long the wait for a previous process takes, in virtual seconds.
double espera_de(const std::vector<std::string>& args) {
    TiempoDePrueba t(0);
    std::atomic<bool> fin{false};
    std::thread espera([&] {
        _esperar_cierre(args);
        fin = true;
    });
    while (!fin) {
        if (t.reloj.esperar_dormidos(1, 0.05)) t.reloj.avanzar_al_proximo();
    }
    espera.join();
    return ahora();
}

TEST(EsperarCierre, espera_lo_que_dura_el_proceso_anterior_y_nada_mas) {
    auto terminado =
        plataforma::lanzar_hijo({pruebas::ruta_programa(), {"--version-que-no-existe"}, {}, false},
                                fs::temp_directory_path() / "ondivox-esperar.txt");
    ASSERT_TRUE(terminado);
    plataforma::terminar_hijo(*terminado);
    std::string propio = std::to_string(plataforma::pid_propio());

    EXPECT_DOUBLE_EQ(espera_de({"--esperar=" + std::to_string(*terminado)}), 0.5);
    EXPECT_DOUBLE_EQ(espera_de({"--esperar=" + propio}), 30.5);  // a process that never ends
    EXPECT_DOUBLE_EQ(espera_de({"--esperar=abc"}), 3.5);
    EXPECT_DOUBLE_EQ(espera_de({"--esperar="}), 3.5);
    EXPECT_DOUBLE_EQ(espera_de({"--esperar=abc", "--segundo-plano", "--esperar=" + propio}), 34);
    EXPECT_DOUBLE_EQ(espera_de({"--esperarx=1", "esperar=1"}), 0);
}

}  // namespace
}  // namespace ondivox
