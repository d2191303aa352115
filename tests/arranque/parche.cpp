// The program's patched start: a copy of the program "installed" in a folder of its own with a
// body that notes how it was started, and patches in the data folder.
#include <gtest/gtest.h>

#include "arranque/arranque.h"
#include "core/almacen.h"
#include "core/destinos.h"
#include "core/lectura.h"
#include "platform/http.h"
#include "tests/fakes/servidor_falso.h"
#include "tests/update/comun.h"
#include "update/parche.h"

namespace ondivox {
namespace {

namespace fs = std::filesystem;
using namespace pruebas;

// Each test has its own temporary folder with a copy of the program, the data folder and the file
// the noting body appends to, and children get an environment that points there. A test puts a
// patch in dir_, starts the program and checks the lines, the exit status and the files left
// beside the patch.
class ArranqueConParche : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(instalado_);
        programa_ = instalado_ / ("ondivox" + std::string(ONDIVOX_PRUEBAS_SUFIJO_EXE));
        fs::copy_file(ruta_programa(), programa_);
        // The noting body is also the installed one, so a start without the patch leaves a line
        // too, told apart by its parche=- and dir=-.
        fs::copy_file(ONDIVOX_CUERPO_ECO, instalado_ / plataforma::nombre_cuerpo());
        // The child inherits the test's environment except for the data folder's variables and
        // those of the program itself, which are then set anew. An ONDIVOX_PARCHE or
        // ONDIVOX_DESARROLLO left over from the caller would make the start skip the patch.
        for (auto& e : plataforma::entorno()) {
            std::string nombre = e.substr(0, e.find('='));
            if (nombre == "APPDATA" || nombre == "HOME" || nombre.rfind("ONDIVOX_", 0) == 0)
                continue;
            entorno_.push_back(e);
        }
        entorno_.push_back("APPDATA=" + (tmp_.ruta() / "appdata").string());
        entorno_.push_back("HOME=" + tmp_.ruta().string());
        entorno_.push_back("ONDIVOX_PRUEBA_ECO=" + eco_.string());
    }
    void TearDown() override {
        for (int pid : pids_) plataforma::terminar_hijo(pid);
    }

    // A patch of the given version whose body is `cuerpo`.
    void instalar(const std::string& version, const std::string& cuerpo,
                  const std::string& compat = COMPATIBILIDAD) {
        escribir(dir_ / "parche.json", meta_parche(version, compat));
        escribir(dir_ / plataforma::nombre_cuerpo(), cuerpo);
    }
    // Runs the installed program to its end; its status.
    std::optional<int> correr(std::vector<std::string> args, std::vector<std::string> mas = {}) {
        auto entorno = entorno_;
        entorno.insert(entorno.end(), mas.begin(), mas.end());
        auto pid = plataforma::lanzar_hijo({programa_, std::move(args), entorno, false},
                                           tmp_.ruta() / "salida.txt");
        if (!pid) return std::nullopt;
        auto r = plataforma::esperar_hijo(*pid, 30);
        // A child that outlasts the wait is left to TearDown. The caller gets nullopt, as when the
        // launch fails, and that equals no expected status.
        if (!r) pids_.push_back(*pid);
        return r;
    }
    // The lines the body wrote, once there are `n`.
    std::vector<std::string> lineas(size_t n) {
        std::vector<std::string> r;
        esperar_que([&] {
            r.clear();
            std::string t = leer(eco_);
            // Only text closed by a line break counts, so a line still being written is left for
            // the next poll: a file with one full line and half of another gives one.
            for (size_t i = 0, f; (f = t.find('\n', i)) != std::string::npos; i = f + 1)
                r.push_back(t.substr(i, f - i));
            return r.size() >= n;
        });
        // If the wait runs out this holds fewer than n lines, and it may also hold more; a caller
        // that compares the whole vector catches both.
        return r;
    }
    std::string instalado(const std::string& args) { return "parche=- dir=- args=" + args; }

    CarpetaTemporal tmp_;
    fs::path instalado_ = tmp_.ruta() / "instalado", programa_;
    fs::path dir_ = tmp_.ruta() / "appdata" / "Ondivox" / "parche";
    fs::path eco_ = tmp_.ruta() / "eco.txt";
    std::vector<std::string> entorno_;
    std::vector<int> pids_;
};

TEST_F(ArranqueConParche, corre_el_parche_en_el_mismo_proceso_hasta_dos_arranques_sin_probar) {
    instalar(VERSION_NUEVA, leer(ONDIVOX_CUERPO_ECO));
    std::string del_parche =
        "parche=" + VERSION_NUEVA + " dir=" + dir_.string() + " args=--segundo-plano --esperar=1";
    // 7 is what the noting body returns, so this status shows that a body ran; the line then tells
    // which one.
    EXPECT_EQ(correr({"--segundo-plano", "--esperar=1"}), 7) << leer(tmp_.ruta() / "salida.txt");
    EXPECT_EQ(lineas(1), std::vector<std::string>{del_parche});
    // The count goes up with each start of the patch, before it has proved good. At 2 the patch is
    // passed over and the count stays: 1, 2, 2 over the three starts.
    EXPECT_EQ(leer(dir_ / "arranque.txt"), "1");
    // Neither start proved good (no 20 s): the third runs the installed body.
    EXPECT_EQ(correr({"--segundo-plano", "--esperar=1"}), 7);
    EXPECT_EQ(leer(dir_ / "arranque.txt"), "2");
    EXPECT_EQ(correr({"--segundo-plano", "--esperar=1"}), 7);
    EXPECT_EQ(lineas(3), (std::vector<std::string>{del_parche, del_parche,
                                                   instalado("--segundo-plano --esperar=1")}));
    EXPECT_EQ(leer(dir_ / "arranque.txt"), "2");
}

// The failing process does not go on with the installed body itself: it ends with 0 after
// launching the program again with --sin-parche, and that second process writes the line.
TEST_F(ArranqueConParche, un_cuerpo_que_falla_deja_el_instalado_con_sin_parche) {
    struct Caso {
        const char* que;
        std::string cuerpo;
        std::vector<std::string> mas;
        std::string error;
    } casos[] = {
        {"falla al arrancar",
         leer(ONDIVOX_CUERPO_ECO),
         {"ONDIVOX_PRUEBA_FALLAR=1"},
         VERSION_NUEVA + ": error al arrancar: el cuerpo de prueba no arranca\n"},
        {"no se puede cargar", "no es una biblioteca", {}, VERSION_NUEVA + ": no se pudo cargar: "},
    };
    for (auto& c : casos) {
        // The first case leaves lines and a count of 2; either would spoil the next one, as a
        // patch with that count is not even tried.
        fs::remove(eco_);
        fs::remove_all(dir_);
        instalar(VERSION_NUEVA, c.cuerpo);
        // Both forms of --esperar are dropped for the relaunch, and the bare one does not take the
        // next argument with it: otro is still there in the expected line.
        EXPECT_EQ(correr({"--segundo-plano", "--esperar=1", "--esperar", "otro"}, c.mas), 0)
            << c.que;
        // The relaunch is detached: its line comes when it comes.
        EXPECT_EQ(lineas(1),
                  std::vector<std::string>{instalado("--segundo-plano otro --sin-parche")})
            << c.que;
        // A body that fails uses up both tries at once, so the count is 2 after a single start.
        EXPECT_EQ(leer(dir_ / "arranque.txt"), "2") << c.que;
        EXPECT_EQ(leer(dir_ / "error.txt").rfind(c.error, 0), 0u)
            << c.que << ": " << leer(dir_ / "error.txt");
        // And so every later start, until another patch is installed.
        EXPECT_EQ(correr({}, c.mas), 7) << c.que;
        // ONDIVOX_PRUEBA_FALLAR is still set in the first case, but it stops the body only when
        // run as a patch, so the installed one runs.
        EXPECT_EQ(lineas(2).back(), instalado("")) << c.que;
    }
}

// Each case must run the installed body in the first process and leave the count as it was: a
// skipped patch is not a failed one.
TEST_F(ArranqueConParche, el_parche_se_salta_cuando_no_toca) {
    std::string eco = leer(ONDIVOX_CUERPO_ECO);
    struct Caso {
        const char* que;
        std::function<void()> preparar;
        std::vector<std::string> args, mas;
    } casos[] = {
        {"otra etiqueta", [&] { instalar(VERSION_NUEVA, eco, "otra"); }, {}, {}},
        {"la misma versión", [&] { instalar(VERSION, eco); }, {}, {}},
        {"una versión que no es número", [&] { instalar("siete", eco); }, {}, {}},
        {"sin cuerpo", [&] { escribir(dir_ / "parche.json", meta_parche(VERSION_NUEVA)); }, {}, {}},
        {"parche.json dañado",
         [&] {
             instalar(VERSION_NUEVA, eco);
             escribir(dir_ / "parche.json", "{");
         },
         {},
         {}},
        {"ya falló dos veces",
         [&] {
             instalar(VERSION_NUEVA, eco);
             // The space and the line break check that the count is read as 2 with blanks around
             // it; if it were not, the patch would run.
             escribir(dir_ / "arranque.txt", " 2\n");
         },
         {},
         {}},
        {"--sin-parche", [&] { instalar(VERSION_NUEVA, eco); }, {"--sin-parche"}, {}},
        {"ya corre un parche", [&] { instalar(VERSION_NUEVA, eco); }, {}, {"ONDIVOX_PARCHE=6.5"}},
        {"desarrollo", [&] { instalar(VERSION_NUEVA, eco); }, {}, {"ONDIVOX_DESARROLLO=1"}},
    };
    for (auto& c : casos) {
        fs::remove(eco_);
        fs::remove_all(dir_);
        c.preparar();
        std::string cuenta = leer(dir_ / "arranque.txt");
        EXPECT_EQ(correr(c.args, c.mas), 7) << c.que;
        auto l = lineas(1);
        ASSERT_EQ(l.size(), 1u) << c.que;
        std::string args;
        for (auto& a : c.args) args += (args.empty() ? "" : " ") + a;
        // With ONDIVOX_PARCHE handed in from outside, the body notes that 6.5, while dir=- shows
        // that this start set up no patch of its own.
        bool en_parche = !c.mas.empty() && c.mas[0].rfind("ONDIVOX_PARCHE=", 0) == 0;
        EXPECT_EQ(l[0], en_parche ? "parche=6.5 dir=- args=" + args : instalado(args)) << c.que;
        EXPECT_EQ(leer(dir_ / "arranque.txt"), cuenta) << c.que;
    }
}

// The real engine of the next version, installed from an archive as the updater does, then
// started by the real program: it serves its own version and page and, after 20 s, is good.
TEST_F(ArranqueConParche, un_parche_real_instalado_arranca_y_a_los_20_s_queda_probado) {
    preparar_carpeta_datos(tmp_.ruta() / "appdata" / "Ondivox");
    fs::path zip = tmp_.ruta() / "p.zip";
    escribir_zip(zip, parche_completo());
    act_instalar_parche(zip, oferta("parche", VERSION_NUEVA, leer(zip)));
    ASSERT_TRUE(fs::exists(dir_ / plataforma::nombre_cuerpo()));
    // Gives the process id of the voice service answering at the fixed local address, or nullopt
    // when nobody answers or the reply comes from another app.
    auto voz = [] {
        try {
            plataforma::PeticionHttp p;
            p.url = std::string(destinos::SERVICIO_LOCAL) + "/api/hola";
            p.espera_conexion = p.espera_respuesta = 2;
            auto h = analizar_json(plataforma::http_pedir(p).cuerpo).value_or(Json());
            return texto_de(h, "app") == "ondivox-voz" ? entero(campo(h, "pid")) : std::nullopt;
        } catch (const plataforma::ErrorHttp&) {
            return std::optional<long long>();
        }
    };
    // Another test's service ends on its own once its engine is gone.
    ASSERT_TRUE(esperar_que([&] { return !voz(); }, std::chrono::seconds(40)));

    // Runs the program where it was built, not the copy in instalado_, which has only the noting
    // body beside it: the voice service checked below comes with the program, not with the patch.
    auto pid = plataforma::lanzar_hijo({ruta_programa(), {"--segundo-plano"}, entorno_, false},
                                       tmp_.ruta() / "salida.txt");
    ASSERT_TRUE(pid);
    pids_.push_back(*pid);
    auto pedir = [](int puerto, const std::string& ruta) -> std::string {
        try {
            plataforma::PeticionHttp p;
            p.url = "http://127.0.0.1:" + std::to_string(puerto) + ruta;
            p.espera_conexion = p.espera_respuesta = 2;
            return plataforma::http_pedir(p).cuerpo;
        } catch (const plataforma::ErrorHttp&) {
            return "";
        }
    };
    fs::path puerto_txt = tmp_.ruta() / "appdata" / "Ondivox" / PUERTO_ARCH;
    int puerto = 0;
    ASSERT_TRUE(esperar_que(
        [&] {
            // The file with the port may be missing or may be there before the server listens, so
            // a number is not enough: the wait ends only when that port replies.
            auto p = entero(Json(leer(puerto_txt)));
            if (!p) return false;
            puerto = static_cast<int>(*p);
            return !pedir(puerto, "/api/hola").empty();
        },
        std::chrono::seconds(20)))
        << leer(tmp_.ruta() / "salida.txt");
    EXPECT_EQ(analizar_json(pedir(puerto, "/api/hola")).value_or(Json())["version"], VERSION_NUEVA);
    EXPECT_EQ(pedir(puerto, "/"), "<html>página del parche</html>");
    EXPECT_EQ(leer(dir_ / "arranque.txt"), "1");
    // A patch brings no voice service: the patched engine starts the program's.
    std::optional<long long> servicio;
    EXPECT_TRUE(
        esperar_que([&] { return (servicio = voz()).has_value(); }, std::chrono::seconds(20)));
    // The address is shared by the whole machine. Only a voz folder in this test's data folder
    // ties the service to this engine, so without it the process is left alone.
    if (servicio && fs::exists(tmp_.ruta() / "appdata" / "Ondivox" / "voz"))
        pids_.push_back(static_cast<int>(*servicio));
    EXPECT_TRUE(
        esperar_que([&] { return !fs::exists(dir_ / "arranque.txt"); }, std::chrono::seconds(35)));
    EXPECT_EQ(plataforma::esperar_hijo(*pid, 0), std::nullopt);  // still serving
}

// The page starts an update whose patch is already downloaded: the engine installs it and
// starts the program again, waiting for itself to end, and the new start runs the patch (here
// the noting body, which ends at once).
TEST_F(ArranqueConParche, iniciar_instala_el_parche_y_el_programa_vuelve_a_arrancar_con_el) {
    ServidorFalso punto;
    fs::path zip = tmp_.ruta() / "p.zip";
    auto entradas = parche_completo();
    for (auto& e : entradas)
        if (e.nombre == plataforma::nombre_cuerpo()) e.datos = leer(ONDIVOX_CUERPO_ECO);
    escribir_zip(zip, entradas);
    std::string bytes = leer(zip);
    // With the package already in place under this name, the fake server has to offer only the
    // JSON reply, not the file.
    escribir(tmp_.ruta() / "appdata" / "Ondivox" / "actualizacion" /
                 ("Ondivox-" + VERSION_NUEVA + ".parche"),
             bytes);
    Json p = oferta("parche", VERSION_NUEVA, bytes);
    p["electron"] = COMPATIBILIDAD;
    // The server's reply goes without these; the engine adds clase itself, as the check after
    // buscar shows.
    for (const char* k : {"clase", "ultima", "obligatoria", "notas", "tengo"}) p.erase(k);
    punto.en("GET", "/a",
             RespuestaFalsa::json(
                 Json{{"ok", true}, {"hay", true}, {"version", VERSION_NUEVA}, {"parche", p}}));

    auto entorno = entorno_;
    entorno.push_back("ONDIVOX_ACTUALIZACION_URL=" + punto.url() + "/a");
    auto pid = plataforma::lanzar_hijo({ruta_programa(), {"--segundo-plano"}, entorno, false},
                                       tmp_.ruta() / "salida.txt");
    ASSERT_TRUE(pid);
    pids_.push_back(*pid);
    auto pedir = [](int puerto, const std::string& accion) -> Json {
        try {
            plataforma::PeticionHttp p;
            p.metodo = "POST";
            p.url = "http://127.0.0.1:" + std::to_string(puerto) + "/api/actualizar";
            p.cabeceras = {{"X-App", "ondivox"}, {"Content-Type", "application/json"}};
            p.cuerpo = texto_json(Json{{"accion", accion}});
            p.espera_conexion = p.espera_respuesta = 5;
            return analizar_json(plataforma::http_pedir(p).cuerpo).value_or(Json());
        } catch (const plataforma::ErrorHttp&) {
            return Json();
        }
    };
    fs::path puerto_txt = tmp_.ruta() / "appdata" / "Ondivox" / PUERTO_ARCH;
    int puerto = 0;
    ASSERT_TRUE(esperar_que(
        [&] {
            auto n = entero(Json(leer(puerto_txt)));
            if (!n) return false;
            puerto = static_cast<int>(*n);
            return pedir(puerto, "leer").is_object();
        },
        std::chrono::seconds(20)))
        << leer(tmp_.ruta() / "salida.txt");
    // buscar comes before iniciar: it fetches the offer that iniciar then installs.
    EXPECT_EQ(pedir(puerto, "buscar")["info"]["clase"], "parche");
    // Started; a download from loopback may already be over when the reply is made.
    std::string estado = texto_de(pedir(puerto, "iniciar"), "estado");
    EXPECT_TRUE(estado == "descargando" || estado == "instalando" || estado == "reiniciando")
        << estado;
    // The engine ends on its own with 0. The new start is a separate process that was given this
    // one's id to wait for, so it is seen only through the line it writes.
    EXPECT_EQ(plataforma::esperar_hijo(*pid, 20), 0) << leer(tmp_.ruta() / "salida.txt");
    EXPECT_EQ(lineas(1),
              std::vector<std::string>{"parche=" + VERSION_NUEVA + " dir=" + dir_.string() +
                                       " args=--segundo-plano --esperar=" + std::to_string(*pid)});
    EXPECT_NE(leer(tmp_.ruta() / "appdata" / "Ondivox" / "actualizacion" / "registro.txt")
                  .find(" parche " + VERSION_NUEVA + " instalado\n"),
              std::string::npos);
}

}  // namespace
}  // namespace ondivox
