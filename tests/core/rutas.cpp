// Every text that names a file becomes a path through core/rutas.h, and a path becomes text
// through it: on Windows the other conversions read and write the bytes in the ANSI code page,
// so "canción_ñ.mp3" would be another file. The engine's sources are searched for the usual
// forms of such a conversion.
#include "core/rutas.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <vector>

#include "core/texto.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

// One parenthesised group, with at most one level of parentheses inside.
#define GRUPO R"(\((?:[^()]|\([^()]*\))*)"

const Regex& conversion() {
    static const Regex r(
        // path -> text, and the UTF-8 forms that only core/rutas may use
        R"(\.string\(\)|\.u8string\(\)|\bu8path\()"
        // a path made from an argument of any kind
        R"(|\b(?:fs|filesystem)::path\s*[({]\s*[^)}\s])"
        // path / (text + "...") and path / ("..." + text)
        R"(|/\s*)" GRUPO R"((?:\+\s*"|"\s*\+)(?:[^()]|\([^()]*\))*\))"
        // path / a text from a request, a record or a new name
        R"(|/\s*\(?\s*[\w.>-]*\b(?:parametro|cabecera|texto_de|id_corto|get<std::string>)\()");
    return r;
}

// What the search is allowed to find, by file and line text: the text of an error message.
const std::vector<std::pair<std::string, std::string>> PERMITIDAS = {
    {"api/manejador.cpp", R"("no se puede abrir " + ruta.string())"},
};

std::string sin_comentario(const std::string& linea) {
    auto c = linea.find("//");
    return c == std::string::npos ? linea : linea.substr(0, c);
}

// The lines (from 1) of `fuente` that convert between text and paths outside core/rutas.h:
// the forms above, and "path / name" where the file declares `name` as a text.
std::vector<int> conversiones(const std::string& fuente) {
    static const Regex declarada(R"(\bstd::string(?:_view)?\s*&?\s+(\w+)\s*[=;,)({])");
    std::vector<std::string> lineas;
    std::istringstream ss(fuente);
    for (std::string l; std::getline(ss, l);) lineas.push_back(sin_comentario(l));
    std::vector<std::string> textos;
    for (auto& l : lineas)
        for (size_t desde = 0;;) {
            auto m = declarada.buscar(l, desde);
            if (!m) break;
            textos.push_back(m->grupo(1));
            desde = m->fin();
        }
    std::string nombres;
    for (auto& t : textos) nombres += (nombres.empty() ? "" : "|") + t;
    std::optional<Regex> dividida;
    if (!nombres.empty()) dividida.emplace(R"(/\s*(?:)" + nombres + R"()\b(?!\s*[(\[.])(?!->))");
    std::vector<int> r;
    for (size_t n = 0; n < lineas.size(); ++n)
        if (conversion().contiene(lineas[n]) || (dividida && dividida->contiene(lineas[n])))
            r.push_back(static_cast<int>(n + 1));
    return r;
}

TEST(RutasDeTexto, la_busqueda_ve_las_conversiones_y_deja_lo_demas) {
    struct {
        const char* fuente;
        std::vector<int> lineas;
    } casos[] = {
        {R"(return "/media/" + archivo.filename().string();)", {1}},
        {"fs::path ruta = fs::path(texto);", {1}},
        {"auto r = std::filesystem::path{nombre};", {1}},
        {"fs::path p = DIRS.at(c) / (id_corto(12) + ext);", {1}},
        {R"(auto p = APP_DIR / ("portada_" + hex);)", {1}},
        {R"(m._archivo(DIRS.at(c) / m.parametro("nombre"), tipo);)", {1}},
        {R"(fs::path p = raiz / texto_de(r, "archivo");)", {1}},
        {"auto t = ruta.u8string();", {1}},
        {"std::string nombre = m.parametro(x);\nreturn m._archivo(DIRS.at(c) / nombre, t);", {2}},
        {"void f(const std::string& n, int k) {\n  g(raiz / n);\n  h(k / 2);", {2}},
        {"fs::path p = ruta_de_texto(texto);", {}},
        {"return texto_de_ruta(archivo.filename());", {}},
        {R"(APP_DIR / "portadas" / ruta_de_texto(hex + ".jpg"))", {}},
        {R"(std::to_string(total / (n + 1)) + " s")", {}},
        {"int medio = (a + b) / 2;", {}},
        {"fs::path vacia = fs::path();", {}},
        {"std::string nombre = x;\nauto p = raiz / ruta_de_texto(nombre);\nint q = nombre.size() / "
         "2;",
         {}},
    };
    for (auto& c : casos) EXPECT_EQ(conversiones(c.fuente), c.lineas) << c.fuente;
}

TEST(RutasDeTexto, solo_core_rutas_convierte_texto_y_rutas) {
    fs::path fuentes = carpeta_fuentes();
    std::vector<std::string> halladas;
    int archivos = 0;
    for (const char* sub : {"core", "api", "service", "onair", "schedule", "announcer", "sections",
                            "hora", "update"}) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(fuentes / sub, ec), fin; !ec && it != fin;
             it.increment(ec)) {
            auto ext = it->path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            std::string relativa = fs::relative(it->path(), fuentes).generic_string();
            if (relativa == "core/rutas.cpp" || relativa == "core/rutas.h") continue;
            ++archivos;
            std::string fuente = leer(it->path());
            std::vector<std::string> lineas;
            std::istringstream ss(fuente);
            for (std::string l; std::getline(ss, l);) lineas.push_back(l);
            for (int n : conversiones(fuente)) {
                const std::string& linea = lineas[static_cast<size_t>(n - 1)];
                bool permitida = false;
                for (auto& [archivo, texto] : PERMITIDAS)
                    permitida |= archivo == relativa && linea.find(texto) != std::string::npos;
                if (!permitida)
                    halladas.push_back(relativa + ":" + std::to_string(n) + ": " + linea);
            }
        }
    }
    EXPECT_GT(archivos, 20);
    std::ostringstream lista;
    for (auto& h : halladas) lista << "\n" << h;
    EXPECT_TRUE(halladas.empty()) << "Use ruta_de_texto / texto_de_ruta (core/rutas.h):"
                                  << lista.str();
}

}  // namespace
}  // namespace ondivox::pruebas

namespace ondivox::pruebas {
namespace {

#ifdef _WIN32
constexpr bool EN_WINDOWS = true;
#else
constexpr bool EN_WINDOWS = false;
#endif

// A data folder "Ondivox" with a file inside, and files and folders beside it that a path
// might try to reach.
class DentroDe : public ::testing::Test {
  protected:
    DentroDe() : datos(tmp.ruta() / "Ondivox"), dentro(datos / "audios" / "voz.mp3") {
        fs::create_directories(datos / "audios");
        fs::create_directories(tmp.ruta() / "Ondivox2");
        escribir(dentro, "audio");
        escribir(tmp.ruta() / "fuera.mp3", "audio");
        escribir(tmp.ruta() / "Ondivox2" / "voz.mp3", "audio");
    }
    // A link, or absent when the system does not let the test make one.
    std::optional<fs::path> enlace(const fs::path& nombre, const fs::path& destino) {
        std::error_code ec;
        fs::create_symlink(destino, datos / nombre, ec);
        if (ec) return std::nullopt;
        return datos / nombre;
    }
    std::string en_texto(const fs::path& p) { return texto_de_ruta(p); }

    CarpetaTemporal tmp;
    fs::path datos, dentro;
};

TEST_F(DentroDe, solo_lo_que_esta_bajo_la_carpeta_y_resuelto) {
    std::string raiz = en_texto(datos);
    std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    std::string mayusculas = en_texto(tmp.ruta() / "ONDIVOX" / "audios" / "voz.mp3");
    struct {
        std::string ruta;
        bool permitido;
    } casos[] = {
        {en_texto(dentro), true},
        {raiz + sep + "audios" + sep + "." + sep + "voz.mp3", true},
        {raiz + sep + "efectos" + sep + ".." + sep + "audios" + sep + "voz.mp3", true},
        // Not there yet, but below the folder.
        {raiz + sep + "audios" + sep + "nueva.mp3", true},
        {raiz + sep + "audios" + sep + ".." + sep + ".." + sep + "fuera.mp3", false},
        {raiz + sep + "no_existe" + sep + ".." + sep + ".." + sep + "fuera.mp3", false},
        // Only the same letters at the start.
        {en_texto(tmp.ruta() / "Ondivox2" / "voz.mp3"), false},
        {raiz, false},
        {raiz + sep, false},
        {"", false},
        // Letter case counts where the system's file names count it.
        {mayusculas, EN_WINDOWS},
    };
    for (auto& c : casos) {
        auto r = dentro_de(datos, ruta_de_texto(c.ruta));
        EXPECT_EQ(r.has_value(), c.permitido) << c.ruta;
        if (r && c.permitido) {
            EXPECT_TRUE(r->is_absolute()) << c.ruta;
            EXPECT_EQ(r->lexically_normal(), *r) << c.ruta;
        }
    }
    // What is allowed comes back as the system names it: the same file as the plain path.
    EXPECT_TRUE(fs::equivalent(*dentro_de(datos, dentro), dentro));
}

TEST_F(DentroDe, un_enlace_cuenta_por_lo_que_senala) {
    auto afuera = enlace("afuera.mp3", tmp.ruta() / "fuera.mp3");
    auto carpeta_afuera = enlace("otra", tmp.ruta() / "Ondivox2");
    auto adentro = enlace("adentro.mp3", dentro);
    auto roto = enlace("roto.mp3", tmp.ruta() / "todavia_no.mp3");
    if (!afuera || !carpeta_afuera || !adentro || !roto)
        GTEST_SKIP() << "este sistema no deja crear enlaces simbólicos a la prueba";
    EXPECT_FALSE(dentro_de(datos, *afuera));
    EXPECT_FALSE(dentro_de(datos, *carpeta_afuera / "voz.mp3"));
    // Through the link and back up: the system goes up from where the link points.
    EXPECT_FALSE(dentro_de(datos, *carpeta_afuera / ".." / "fuera.mp3"));
    // A broken link would reach outside once its target appears.
    EXPECT_FALSE(dentro_de(datos, *roto));
    auto r = dentro_de(datos, *adentro);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->filename(), "voz.mp3");

    // The data folder itself reached through a link is still the data folder.
    auto otra_vista = tmp.ruta() / "vista";
    std::error_code ec;
    fs::create_directory_symlink(datos, otra_vista, ec);
    ASSERT_FALSE(ec);
    EXPECT_TRUE(dentro_de(otra_vista, dentro));
    EXPECT_TRUE(dentro_de(datos, otra_vista / "audios" / "voz.mp3"));
}

// Windows names files on other drives and on network shares too; neither is the data
// folder's, and a share is refused before anything asks the network.
TEST_F(DentroDe, otra_unidad_y_rutas_de_red_no) {
    if (!EN_WINDOWS) GTEST_SKIP() << "unidades y rutas UNC solo existen en Windows";
    std::string resto = en_texto(dentro.relative_path());
    std::string unidad = en_texto(datos.root_name());
    std::string otra = (unidad == "C:" || unidad == "c:") ? "D:" : "C:";
    for (const std::string& r :
         {otra + "\\" + resto, "\\\\servidor\\compartida\\" + resto,
          "\\\\127.0.0.1\\" + unidad.substr(0, 1) + "$\\" + resto, "\\\\?\\" + otra + "\\" + resto})
        EXPECT_FALSE(dentro_de(datos, ruta_de_texto(r))) << r;
}

}  // namespace
}  // namespace ondivox::pruebas
