// The engine and its local voice service as real programs: started on a data folder of their
// own, on the engine's fixed ports and the service's, taking turns with the other such tests.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <thread>

#include "core/destinos.h"
#include "core/lectura.h"
#include "core/rutas.h"
#include "core/version.h"
#include "onair/duracion_mp3.h"
#include "platform/http.h"
#include "platform/sistema.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/voz/servicio_en_marcha.h"

namespace ondivox {
namespace {

namespace fs = std::filesystem;
using pruebas::esperar_que;
using std::chrono::seconds;

std::optional<Json> hola(const std::string& base) {
    try {
        plataforma::PeticionHttp p;
        p.url = base + "/api/hola";
        p.espera_conexion = p.espera_respuesta = 2;
        return analizar_json(plataforma::http_pedir(p).cuerpo);
    } catch (const plataforma::ErrorHttp&) {
        return std::nullopt;
    }
}

std::optional<long long> pid_de_la_voz() {
    auto h = hola(destinos::SERVICIO_LOCAL);
    if (!h || texto_de(*h, "app") != "ondivox-voz") return std::nullopt;
    return entero(campo(*h, "pid"));
}

class MotorYVoz : public ::testing::Test {
  protected:
    void SetUp() override {
        // A service that another test's engine started ends on its own once that engine is gone.
        ASSERT_TRUE(esperar_que([] { return !hola(destinos::SERVICIO_LOCAL); }, seconds(40)))
            << "algo responde en " << destinos::SERVICIO_LOCAL;
        fs::create_directories(tmp_.ruta() / "appdata");
        for (auto& e : plataforma::entorno()) {
            std::string nombre = e.substr(0, e.find('='));
            if (nombre != "APPDATA" && nombre != "HOME" && nombre != "ONDIVOX_SERVICIO_URL")
                entorno_.push_back(e);
        }
        entorno_.push_back("APPDATA=" + (tmp_.ruta() / "appdata").string());
        entorno_.push_back("HOME=" + tmp_.ruta().string());
    }
    void TearDown() override {
        for (int pid : pids_) plataforma::terminar_hijo(pid);
        // The service the engine started: ended by its own pid, which it reports.
        if (auto v = pid_de_la_voz(); v && fs::exists(datos() / "voz"))
            plataforma::terminar_hijo(static_cast<int>(*v));
    }

    int lanzar(const fs::path& programa, std::vector<std::string> args,
               std::vector<std::string> mas = {}) {
        auto entorno = entorno_;
        entorno.insert(entorno.end(), mas.begin(), mas.end());
        auto pid = plataforma::lanzar_hijo({programa, std::move(args), entorno, false},
                                           tmp_.ruta() / "salida.txt");
        EXPECT_TRUE(pid);
        if (pid) pids_.push_back(*pid);
        return pid.value_or(-1);
    }
    int motor(std::vector<std::string> mas = {}) {
        return lanzar(pruebas::ruta_programa(), {"--segundo-plano"}, std::move(mas));
    }
    fs::path datos() const { return tmp_.ruta() / "appdata" / "Ondivox"; }
    static fs::path programa_voz() {
        return pruebas::ruta_programa().parent_path() /
               ("ondivox-voz" + std::string(ONDIVOX_PRUEBAS_SUFIJO_EXE));
    }
    // The engine of the data folder answers on the port it wrote.
    bool motor_responde() {
        auto p = pruebas::leer(datos() / "puerto.txt");
        return !p.empty() && hola("http://127.0.0.1:" + p).has_value();
    }

    pruebas::CarpetaTemporal tmp_;
    std::vector<std::string> entorno_;
    std::vector<int> pids_;
};

TEST_F(MotorYVoz, el_motor_arranca_el_servicio_que_falta_y_no_uno_segundo) {
    int primero = motor();
    std::optional<long long> voz;
    ASSERT_TRUE(esperar_que([&] { return (voz = pid_de_la_voz()).has_value(); }, seconds(20)))
        << pruebas::leer(tmp_.ruta() / "salida.txt");
    EXPECT_TRUE(fs::exists(datos() / "voz" / "ajustes.json"));  // the engine's data folder

    // The engine again (a restart): the service that answers is kept.
    plataforma::terminar_hijo(primero);
    plataforma::esperar_hijo(primero, 10);
    motor();
    ASSERT_TRUE(esperar_que([&] { return motor_responde(); }, seconds(20)));
    EXPECT_EQ(pid_de_la_voz(), voz);

    // Started by hand beside it, a second service finds its port taken and leaves.
    int segundo = lanzar(programa_voz(), {"--datos=" + datos().string()});
    EXPECT_EQ(plataforma::esperar_hijo(segundo, 20), 3);
    EXPECT_EQ(pid_de_la_voz(), voz);
}

// As after the run command: a studio text becomes a real voice file through the service the
// engine started, and the engine's own MP3 reader and mpg123 agree on its length.
TEST_F(MotorYVoz, el_motor_hace_la_voz_del_estudio_con_el_servicio_que_arranco) {
    motor();
    ASSERT_TRUE(esperar_que([&] { return motor_responde() && pid_de_la_voz(); }, seconds(20)));
    plataforma::PeticionHttp p;
    p.metodo = "POST";
    p.url = "http://127.0.0.1:" + pruebas::leer(datos() / "puerto.txt") + "/api/tts";
    p.cabeceras = {{"X-App", APP_ID}, {"Content-Type", "application/json"}};
    p.cuerpo = texto_json({{"texto", "Buenas tardes, esta es la voz de la emisora."}});
    auto r = plataforma::http_pedir(p);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    fs::path mp3 = ruta_de_texto(texto_de(analizar_json(r.cuerpo).value_or(Json()), "archivo"));
    ASSERT_TRUE(fs::exists(datos() / "audios" / mp3.filename())) << mp3;
    auto propia = duracion_mp3(mp3);
    ASSERT_TRUE(propia);
    EXPECT_GT(*propia, 1.0);
    auto decodificada = pruebas::duracion_con_mpg123(mp3);
    if (!decodificada) GTEST_SKIP() << "sin mpg123 no se compara la duración";
    EXPECT_NEAR(*propia, *decodificada, 0.1);
}

// A port still held by a service on its way out, answering nothing: a new service waits for
// it a while instead of leaving the station without a voice.
TEST_F(MotorYVoz, un_puerto_tomado_que_no_responde_se_espera) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor tomado(io);
    boost::asio::ip::tcp::endpoint donde(boost::asio::ip::make_address_v4("127.0.0.1"), 0);
    tomado.open(donde.protocol());
    tomado.bind(donde);
    tomado.listen();
    std::string puerto = std::to_string(tomado.local_endpoint().port());
    int voz = lanzar(programa_voz(), {"--datos=" + datos().string(), "--puerto=" + puerto});
    std::this_thread::sleep_for(std::chrono::seconds(1));  // a real process, in real time
    EXPECT_EQ(plataforma::esperar_hijo(voz, 0), std::nullopt) << "se fue con el puerto tomado";
    tomado.close();
    EXPECT_TRUE(
        esperar_que([&] { return hola("http://127.0.0.1:" + puerto).has_value(); }, seconds(10)));
}

TEST_F(MotorYVoz, el_servicio_se_va_cuando_no_queda_motor) {
    int m = motor();
    ASSERT_TRUE(esperar_que([&] { return pid_de_la_voz().has_value(); }, seconds(20)))
        << pruebas::leer(tmp_.ruta() / "salida.txt");
    plataforma::terminar_hijo(m);
    EXPECT_TRUE(esperar_que([] { return !hola(destinos::SERVICIO_LOCAL); }, seconds(40)));
}

TEST_F(MotorYVoz, con_otra_direccion_de_servicio_no_arranca_nada) {
    motor({"ONDIVOX_SERVICIO_URL=http://127.0.0.1:9"});
    ASSERT_TRUE(esperar_que([&] { return motor_responde(); }, seconds(20)));
    // The start-up has long passed the point where it would have started one.
    EXPECT_FALSE(esperar_que([] { return pid_de_la_voz().has_value(); }, seconds(2)));
}

}  // namespace
}  // namespace ondivox
