// What the engine asks of the system besides processes, files and HTTP: the environment, the
// data folder, the PC's identity, its own files, the browsers and the loader.
#include "platform/sistema.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/rutas.h"
#include "platform/cargador.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// A constant for the tests to branch on at run time, so that the code of both systems is compiled
// on each of them.
constexpr bool EN_WINDOWS = true;
#else
constexpr bool EN_WINDOWS = false;
#endif

// Sets variables for one test and puts back what was there.
class Variables {
  public:
    // No value removes the variable, while an empty string is passed on as a value to set: the
    // tests below need the two kept apart.
    void fijar(const std::string& n, std::optional<std::string> v) {
        // Only the first change of a name records its value. A second one would otherwise store
        // the test's own value as the one to put back.
        if (!antes_.count(n)) antes_[n] = plataforma::variable(n);
        v ? plataforma::fijar_variable(n, *v) : plataforma::borrar_variable(n);
    }
    // Being a destructor, it also runs when an ASSERT or a skip returns from the test early, so a
    // test that fails does not leave its variables to the next.
    ~Variables() {
        for (auto& [n, v] : antes_)
            v ? plataforma::fijar_variable(n, *v) : plataforma::borrar_variable(n);
    }

  private:
    // The value each touched name had before the test; nullopt means it was absent and has to be
    // removed again, not set to empty.
    std::map<std::string, std::optional<std::string>> antes_;
};

TEST(Entorno, los_valores_van_y_vuelven_en_utf8) {
    Variables v;
    // The empty value must come back as set but empty, not as absent, and the one with "=" must
    // not be cut at its own equals sign.
    for (std::string valor : {"simple", "", "ñandú y pingüino", "😀 日本", "con=igual"}) {
        v.fijar("ONDIVOX_PRUEBA_VALOR", valor);
        EXPECT_EQ(plataforma::variable("ONDIVOX_PRUEBA_VALOR"), valor);
        auto todas = plataforma::entorno();
        EXPECT_NE(std::find(todas.begin(), todas.end(), "ONDIVOX_PRUEBA_VALOR=" + valor),
                  todas.end())
            << valor;
    }
    v.fijar("ONDIVOX_PRUEBA_VALOR", std::nullopt);
    EXPECT_EQ(plataforma::variable("ONDIVOX_PRUEBA_VALOR"), std::nullopt);
    // Windows keeps the current folder of each drive in hidden entries such as "=C:=C:\\dir". The
    // list must leave them out, so that each entry is a name, "=" and a value.
    for (auto& e : plataforma::entorno()) {
        EXPECT_EQ(e.rfind("ONDIVOX_PRUEBA_VALOR=", 0), std::string::npos);
        EXPECT_NE(e.find('='), std::string::npos) << e;
        EXPECT_NE(e[0], '=') << e;
    }
}

TEST(Entorno, la_carpeta_de_datos_es_appdata_o_el_inicio_del_usuario) {
    CarpetaTemporal t;
    fs::path datos = t.ruta() / ruta_de_texto("Datos de José");
    fs::path inicio = t.ruta() / ruta_de_texto("Inicio de Begoña");
    // Declared after the temporary folder, so it is destroyed first and the variables stop
    // pointing there before the folder object goes.
    Variables v;
    v.fijar("HOME", texto_de_ruta(inicio));         // Linux
    v.fijar("USERPROFILE", texto_de_ruta(inicio));  // Windows
    v.fijar("APPDATA", texto_de_ruta(datos));
    EXPECT_EQ(plataforma::raiz_datos_usuario(), datos);
    // An empty APPDATA counts as an absent one: both fall back to the home folder, not to an empty
    // path.
    v.fijar("APPDATA", "");
    EXPECT_EQ(plataforma::raiz_datos_usuario(), inicio);
    v.fijar("APPDATA", std::nullopt);
    EXPECT_EQ(plataforma::raiz_datos_usuario(), inicio);
}

TEST(Identidad, el_equipo_se_describe_siempre_igual) {
    auto mac = plataforma::direccion_mac();
    // A MAC address has 48 bits, so anything above them would be a value that is no address.
    EXPECT_LT(mac, std::uint64_t{1} << 48);
    EXPECT_EQ(plataforma::direccion_mac(), mac);
    EXPECT_FALSE(plataforma::nombre_nodo().empty());
    EXPECT_EQ(plataforma::nombre_nodo(), plataforma::nombre_nodo());
    EXPECT_FALSE(plataforma::arquitectura().empty());
    if (EN_WINDOWS) {
        EXPECT_EQ(plataforma::arquitectura(), "AMD64");
    }
}

TEST(Identidad, el_programa_conoce_sus_archivos) {
    fs::path exe = plataforma::ruta_ejecutable();
    EXPECT_TRUE(exe.is_absolute()) << exe;
    EXPECT_TRUE(fs::is_regular_file(exe)) << exe;
    // The stem leaves out the extension, so the same name holds with and without ".exe".
    EXPECT_EQ(exe.stem(), "pruebas_platform");
    // Linked into this program, the platform code lives in its file.
    EXPECT_EQ(plataforma::ruta_modulo_propio(), exe);
    EXPECT_EQ(plataforma::carpeta_programa(), exe.parent_path());
}

TEST(Cargador, carga_el_cuerpo_y_dice_por_que_no) {
    std::string error;
    fs::path cuerpo = carpeta_binarios() / plataforma::nombre_cuerpo();
    EXPECT_NE(plataforma::cargar_cuerpo(cuerpo, error), nullptr) << error;

    CarpetaTemporal t;
    fs::path falta = t.ruta() / plataforma::nombre_cuerpo();
    EXPECT_EQ(plataforma::cargar_cuerpo(falta, error), nullptr);
    // The message has to name the file that could not be loaded, since the null result says
    // nothing about it.
    EXPECT_NE(error.find(plataforma::nombre_cuerpo()), std::string::npos) << error;

    // The message of the missing file is still in there, and would satisfy the last check even if
    // this second failure wrote nothing.
    error.clear();
    // Now the file exists under the right name but is no library, so the failure comes from
    // loading it and not from finding it.
    escribir(falta, "no es una biblioteca");
    EXPECT_EQ(plataforma::cargar_cuerpo(falta, error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(Navegadores, los_seis_candidatos_de_windows_en_su_orden) {
    if (!EN_WINDOWS) GTEST_SKIP() << "on Linux the candidates are what PATH holds";
    Variables v;
    v.fijar("ProgramFiles(x86)", "D:\\Programas (x86)");
    v.fijar("ProgramFiles", "D:\\Programas");
    v.fijar("LOCALAPPDATA", "D:\\Usuarios\\Begoña\\Local");
    // Asks for the candidates at each call, so the second call below sees the variables as changed
    // in between.
    auto texto = [] {
        std::vector<std::string> r;
        for (auto& p : plataforma::navegadores_candidatos()) r.push_back(texto_de_ruta(p));
        return r;
    };
    // The vectors are compared in order: Edge's three come before Chrome's three, and Edge starts
    // with the x86 folder while Chrome starts with the other one.
    EXPECT_EQ(texto(), (std::vector<std::string>{
                           "D:\\Programas (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
                           "D:\\Programas\\Microsoft\\Edge\\Application\\msedge.exe",
                           "D:\\Usuarios\\Begoña\\Local\\Microsoft\\Edge\\Application\\msedge.exe",
                           "D:\\Programas\\Google\\Chrome\\Application\\chrome.exe",
                           "D:\\Programas (x86)\\Google\\Chrome\\Application\\chrome.exe",
                           "D:\\Usuarios\\Begoña\\Local\\Google\\Chrome\\Application\\chrome.exe",
                       }));

    // Unset, the program folders are Windows' usual ones; without LOCALAPPDATA its two
    // candidates would lie at the root of the drive, where anyone may put a program.
    v.fijar("ProgramFiles(x86)", std::nullopt);
    v.fijar("ProgramFiles", std::nullopt);
    v.fijar("LOCALAPPDATA", std::nullopt);
    // Four remain of the six, in the same relative order.
    EXPECT_EQ(texto(), (std::vector<std::string>{
                           "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
                           "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
                           "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                           "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
                       }));
}

}  // namespace
}  // namespace ondivox::pruebas
