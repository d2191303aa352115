// Starting programs: what a child is given (arguments, environment), and how its life is
// seen from here. The child is a helper program that writes down what it got.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.h"
#include "core/rutas.h"
#include "platform/sistema.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;
using plataforma::Lanzamiento;

class Procesos : public ::testing::Test {
  protected:
    Lanzamiento ayudante(std::vector<std::string> args = {}) {
        args.insert(args.begin(), texto_de_ruta(informe_));
        return {ruta_de_texto(ONDIVOX_AYUDANTE), args, std::nullopt, false};
    }
    // What the helper wrote, once it has.
    Json informe(std::chrono::milliseconds limite = std::chrono::seconds(30)) {
        // Until it reads whole: under Wine a file just moved into place may refuse a reader
        // for a moment.
        Json r;
        esperar_que(
            [&] { return !(r = analizar_json(leer(informe_)).value_or(nullptr)).is_null(); },
            limite);
        return r;
    }
    std::string salida() const { return leer(tmp_.ruta() / "salida.txt"); }
    fs::path registro() const { return tmp_.ruta() / "salida.txt"; }

    // Entries of an environment list whose names begin with "ONDIVOX_".
    static std::vector<std::string> propias(const Json& lista) {
        std::vector<std::string> r;
        for (auto& e : lista)
            if (e.get<std::string>().rfind("ONDIVOX_", 0) == 0) r.push_back(e.get<std::string>());
        std::sort(r.begin(), r.end());
        return r;
    }

    CarpetaTemporal tmp_;
    fs::path informe_ = tmp_.ruta() / "informe.json";
};

TEST_F(Procesos, cada_argumento_llega_tal_cual) {
    // The forms that quoting on Windows gets wrong: blanks, quotes, backslashes before a
    // quote or at the end, empty arguments, and text beyond ASCII.
    std::vector<std::string> args = {
        "simple",
        "",
        "con espacio",
        "comillas \"dentro\"",
        "\"",
        "barra\\",
        "C:\\Program Files\\Ondivox\\",
        "barras\\\\\"y comilla",
        "a\tb",
        "--user-data-dir=C:\\Users\\José\\AppData\\Roaming\\Ondivox\\ventana",
        "eñe ü 日本 😀",
    };
    auto pid = plataforma::lanzar_hijo(ayudante(args), registro());
    ASSERT_TRUE(pid);
    EXPECT_EQ(plataforma::esperar_hijo(*pid, 30), 0);
    EXPECT_EQ(informe()["argumentos"], Json(args));
    // Both outputs of the child went to the file.
    EXPECT_NE(salida().find("salida del ayudante"), std::string::npos) << salida();
    EXPECT_NE(salida().find("error del ayudante"), std::string::npos) << salida();
}

TEST_F(Procesos, el_entorno_es_el_dado_o_el_propio) {
    plataforma::fijar_variable("ONDIVOX_HEREDADA", "de aquí");

    // Absent: the child inherits ours.
    auto pid = plataforma::lanzar_hijo(ayudante(), registro());
    ASSERT_TRUE(pid);
    EXPECT_EQ(plataforma::esperar_hijo(*pid, 30), 0);
    auto heredado = propias(informe()["entorno"]);
    EXPECT_NE(std::find(heredado.begin(), heredado.end(), "ONDIVOX_HEREDADA=de aquí"),
              heredado.end());

    // Given: exactly those (the system may add its own, never ours).
    fs::remove(informe_);
    auto l = ayudante();
    l.entorno = plataforma::entorno();
    std::erase_if(*l.entorno, [](const std::string& e) { return e.rfind("ONDIVOX_", 0) == 0; });
    for (std::string e : {"ONDIVOX_Zeta=última", "ONDIVOX_ALFA=", "ONDIVOX_B=x=y"})
        l.entorno->push_back(e);
    pid = plataforma::lanzar_hijo(l, registro());
    ASSERT_TRUE(pid);
    EXPECT_EQ(plataforma::esperar_hijo(*pid, 30), 0);
    auto dado = propias(informe()["entorno"]);
    EXPECT_EQ(dado,
              (std::vector<std::string>{"ONDIVOX_ALFA=", "ONDIVOX_B=x=y", "ONDIVOX_Zeta=última"}));

    plataforma::borrar_variable("ONDIVOX_HEREDADA");
}

TEST_F(Procesos, un_hijo_se_espera_se_termina_y_deja_de_existir) {
    EXPECT_EQ(plataforma::proceso_existe(plataforma::pid_propio()), true);
    EXPECT_EQ(plataforma::proceso_existe(0), false);
    EXPECT_EQ(plataforma::proceso_existe(-5), false);

    plataforma::fijar_variable("ONDIVOX_AYUDANTE_ESTADO", "7");
    auto pid = plataforma::lanzar_hijo(ayudante(), registro());
    plataforma::borrar_variable("ONDIVOX_AYUDANTE_ESTADO");
    ASSERT_TRUE(pid);
    EXPECT_EQ(plataforma::esperar_hijo(*pid, 30), 7);

    fs::remove(informe_);
    plataforma::fijar_variable("ONDIVOX_AYUDANTE_ESPERA", "60");
    pid = plataforma::lanzar_hijo(ayudante(), registro());
    plataforma::borrar_variable("ONDIVOX_AYUDANTE_ESPERA");
    ASSERT_TRUE(pid);
    ASSERT_FALSE(informe().is_null());
    EXPECT_EQ(informe()["pid"], *pid);
    EXPECT_EQ(plataforma::esperar_hijo(*pid, 0.2), std::nullopt);
    EXPECT_EQ(plataforma::proceso_existe(*pid), true);
    EXPECT_GT(plataforma::memoria_residente(*pid).value_or(0), 100'000u);
    plataforma::terminar_hijo(*pid);
    EXPECT_EQ(plataforma::memoria_residente(*pid).value_or(0), 0u);  // Windows may still open it
    EXPECT_TRUE(esperar_que([&] { return plataforma::proceso_existe(*pid) == false; }));

    EXPECT_EQ(plataforma::lanzar_hijo({tmp_.ruta() / "no-existe.exe", {}, std::nullopt, false},
                                      registro()),
              std::nullopt);
}

TEST_F(Procesos, lanzar_no_espera_y_el_hijo_vive_por_su_cuenta) {
    for (bool desacoplado : {false, true}) {
        SCOPED_TRACE(desacoplado ? "desacoplado" : "sin consola");
        fs::remove(informe_);
        auto l = ayudante({"--esperar=1"});
        l.desacoplado = desacoplado;
        EXPECT_TRUE(plataforma::lanzar(l));
        Json i = informe();
        ASSERT_FALSE(i.is_null());
        EXPECT_EQ(i["argumentos"], Json::array({"--esperar=1"}));
        int pid = i["pid"];
        EXPECT_NE(pid, plataforma::pid_propio());
        EXPECT_TRUE(esperar_que([&] { return plataforma::proceso_existe(pid) == false; }));
    }
    EXPECT_FALSE(plataforma::lanzar({tmp_.ruta() / "no-existe.exe", {}, std::nullopt, true}));
}

// The PC's zone as a child started in it sees it. On Linux TZ chooses it; Windows' zone is a
// setting of the PC (Wine takes it from the Unix TZ of the program that started Wine), which
// tools/probar-windows.sh checks instead.
TEST_F(Procesos, el_desfase_local_sigue_la_zona_del_equipo) {
#ifdef _WIN32
    GTEST_SKIP() << "the zone of Windows is not an environment variable";
#endif
    auto l = ayudante();
    l.entorno = plataforma::entorno();
    std::erase_if(*l.entorno, [](const std::string& e) { return e.rfind("TZ=", 0) == 0; });
    l.entorno->push_back("TZ=Europe/Madrid");
    auto pid = plataforma::lanzar_hijo(l, registro());
    ASSERT_TRUE(pid);
    EXPECT_EQ(plataforma::esperar_hijo(*pid, 30), 0);
    EXPECT_EQ(informe()["desfases"], Json::array({3600, 7200}));  // January, July
}

}  // namespace
}  // namespace ondivox::pruebas
