/*
 * Checks how the JSON files of the data folder are written, read back, kept apart when damaged and
 * cleared of leftovers. Most tests make an AlmacenDePrueba, which moves the whole store to a
 * folder of its own; ARCH, DIRS and APP_DIR follow it, so paths are taken after that. A plain read
 * falls back to the default on a missing, damaged or unreadable file, while a read made to write
 * back refuses the unreadable one. Writes go through a temporary file beside the target, which
 * lets the old content survive a failure and keeps readers from meeting half a file.
 */
#include "core/almacen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "core/configuracion.h"
#include "core/errores.h"
#include "core/historial.h"
#include "platform/sistema.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox {
namespace {

namespace fs = std::filesystem;
using pruebas::AlmacenDePrueba;
using pruebas::leer;

// Fixes the bytes on disk: one space of indent per level, keys in insertion order, accents as
// plain UTF-8, empty containers on one line and no line break at the end.
TEST(Almacen, escribe_el_formato_exacto_del_archivo) {
    AlmacenDePrueba a;
    Json v = Json::object();
    v["zeta"] = 1;
    v["lista"] = {1, 2.5, nullptr, true};
    v["anidado"] = {{"tema", "Canción de cuna"}, {"vacio", Json::object()}};
    v["nada"] = Json::array();
    guardar_json("config", v);
    EXPECT_EQ(leer(a.raiz() / "config.json"),
              "{\n \"zeta\": 1,\n \"lista\": [\n  1,\n  2.5,\n  null,\n  true\n ],\n"
              " \"anidado\": {\n  \"tema\": \"Canción de cuna\",\n  \"vacio\": {}\n },\n \"nada\": "
              "[]\n}");
    EXPECT_FALSE(fs::exists(a.raiz() / "config.json.tmp"));
}

TEST(Almacen, lee_lo_escrito_con_acentos_y_orden_de_claves) {
    AlmacenDePrueba a;
    Json v = {{"título", "Canción"}, {"artista", "Maná"}, {"año", 1992}};
    guardar_json("anuncios", v);
    Json leido = leer_json("anuncios", nullptr);
    EXPECT_EQ(leido, v);
    // Sorted keys would put artista first, so this shows that the order of insertion is kept.
    EXPECT_EQ(leido.begin().key(), "título");
}

TEST(Almacen, cada_lectura_ve_el_archivo_de_ese_momento) {
    AlmacenDePrueba a;
    auto ruta = a.raiz() / "historial.json";
    // Each step changes the file behind the previous read; equal sizes come one after
    // another, faster than a file date moves.
    struct Paso {
        std::string bytes;
        Json esperado;
    } pasos[] = {
        {"[1]", Json::array({1})}, {"[2]", Json::array({2})}, {"[3", "defecto"},
        {"[4]", Json::array({4})}, {"", "defecto"},           {"\"\xff\"", "defecto"},
        {"[5]", Json::array({5})},
    };
    // [1] and [2] are both three bytes long, so a reader that trusted size and date could give
    // back the old value. The invalid byte inside quotes also makes three bytes and must give the
    // default, and [5] after it must be read afresh.
    for (auto& p : pasos) {
        pruebas::escribir(ruta, p.bytes);
        EXPECT_EQ(leer_json("historial", "defecto"), p.esperado) << p.bytes;
        auto compartido = leer_compartido("historial");
        EXPECT_EQ(compartido ? *compartido : Json("defecto"), p.esperado) << p.bytes;
        EXPECT_EQ(leer_para_cambiar("historial", "defecto"), p.esperado) << p.bytes;
    }
    guardar_json("historial", Json::array({6}));
    EXPECT_EQ(leer_json("historial", nullptr), Json::array({6}));
    // A file written long ago is read once; the next write, of the same size, is seen.
    fs::last_write_time(ruta, fs::last_write_time(ruta) - std::chrono::hours(1));
    EXPECT_EQ(leer_json("historial", nullptr), Json::array({6}));
    EXPECT_EQ(leer_json("historial", nullptr), Json::array({6}));
    pruebas::escribir(ruta, "[8]");
    EXPECT_EQ(leer_json("historial", nullptr), Json::array({8}));
    guardar_json("historial", Json::array({6}));
    fs::last_write_time(ruta, fs::last_write_time(ruta) - std::chrono::hours(1));
    EXPECT_EQ(leer_json("historial", nullptr), Json::array({6}));
    // The same through guardar_json: 6 and 9 give files of six bytes each, so the size does not
    // tell them apart.
    guardar_json("historial", Json::array({9}));
    EXPECT_EQ(leer_json("historial", nullptr), Json::array({9}));
    fs::remove(ruta);
    EXPECT_EQ(leer_json("historial", "defecto"), "defecto");
    // Another data folder with a file of the same name and bytes is read on its own.
    pruebas::escribir(ruta, "[7]");
    EXPECT_EQ(leer_json("historial", nullptr), Json::array({7}));
    // From here the store works in b's folder, where there is no historial.json; a value still
    // held from the first folder would show up as 7.
    AlmacenDePrueba b;
    EXPECT_EQ(leer_json("historial", "defecto"), "defecto");
}

TEST(Almacen, un_archivo_danado_se_lee_como_el_defecto_y_se_reemplaza) {
    AlmacenDePrueba a;
    for (std::string danado : {"{\"a\": ", "no es json", "\xff\xfe{}", ""}) {
        pruebas::escribir(a.raiz() / "historial.json", danado);
        EXPECT_EQ(leer_json("historial", Json::array()), Json::array()) << danado;
        // Damaged content may be changed starting from the default, unlike a file that cannot be
        // opened, which the next test covers.
        EXPECT_EQ(leer_para_cambiar("historial", Json::array()), Json::array()) << danado;
    }
    EXPECT_EQ(leer_json("personas", "defecto"), "defecto");  // missing file
    EXPECT_EQ(leer_para_cambiar("personas", "defecto"), "defecto");
    pruebas::escribir(a.raiz() / "historial.json", "[{\"tipo\": \"Locución\", \"te");
    guardar_json("historial", Json::array({1}));
    EXPECT_EQ(leer(a.raiz() / "historial.json"), "[\n 1\n]");
    // What the damaged file held is kept beside it, once the next write replaces it.
    EXPECT_EQ(leer(a.raiz() / "historial.json.danado"), "[{\"tipo\": \"Locución\", \"te");
    guardar_json("historial", Json::array({2}));
    // The second write replaces a sound file, so the copy of the damaged one is not overwritten.
    EXPECT_EQ(leer(a.raiz() / "historial.json.danado"), "[{\"tipo\": \"Locución\", \"te");
}

// A file that exists but cannot be read now (out of descriptors, a busy file on Windows) is
// not an empty file: nothing that reads it to write it back may write the defaults over it.
TEST(Almacen, un_archivo_que_no_se_puede_leer_no_se_cambia) {
    AlmacenDePrueba a;
    const std::string config =
        "{\n \"emisora\": \"Radio Ñandú\",\n \"ciudad\": \"Quito\",\n \"auto\": {\n  "
        "\"activo\": true\n }\n}";
    const std::string historial = "[\n {\n  \"tipo\": \"Locución\"\n }\n]";
    struct {
        const char* clave;
        const std::string& antes;
        std::function<void()> cambiar;
    } casos[] = {
        {"config", config, [] { cambiar_cfg([](Json& c) { c["tema"] = "light"; }); }},
        {"historial", historial, [] { log("Efecto", "Golpe"); }},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.clave);
        fs::path archivo = ARCH.at(c.clave);
        pruebas::escribir(archivo, c.antes);
        // false makes reads of this file fail and true, used further down, makes writes fail; an
        // empty error code lifts the fault.
        simular_fallo(archivo, false, std::make_error_code(std::errc::too_many_files_open));
        try {
            c.cambiar();
            ADD_FAILURE() << "the change went ahead";
        } catch (const ErrorUsuario& e) {
            EXPECT_EQ(std::string(e.what()).rfind("No se pudo leer " + archivo.filename().string() +
                                                      " y no se guardó ningún cambio",
                                                  0),
                      0u)
                << e.what();
        }
        // A plain read still falls back to the default.
        EXPECT_EQ(leer_json(c.clave, "defecto"), "defecto");
        simular_fallo(archivo, false, {});
        EXPECT_EQ(leer(archivo), c.antes);
        c.cambiar();  // readable again: the change keeps what the file held
    }
    EXPECT_EQ(cfg()["emisora"], "Radio Ñandú");
    EXPECT_EQ(cfg()["auto"]["activo"], true);
    EXPECT_EQ(cfg()["tema"], "light");
    // One entry from before and one from the second log call; the refused one left nothing.
    EXPECT_EQ(leer_json("historial", nullptr).size(), 2u);
    // Only .json files may remain: a .danado copy would mean that the unreadable file had been
    // taken for a damaged one, and a .tmp that a write had been left unfinished.
    for (auto& e : fs::directory_iterator(a.raiz()))
        EXPECT_EQ(e.path().extension(), e.is_directory() ? "" : ".json") << e.path();
}

TEST(Almacen, una_escritura_fallida_deja_el_archivo_anterior) {
    AlmacenDePrueba a;
    guardar_json("efectos", Json::array({"antes"}));
    simular_fallo(ARCH.at("efectos"), true, std::make_error_code(std::errc::no_space_on_device));
    EXPECT_ANY_THROW(guardar_json("efectos", Json::array({"despues"})));
    simular_fallo(ARCH.at("efectos"), true, {});
    EXPECT_EQ(leer_json("efectos", nullptr), Json::array({"antes"}));

    // The temporary file itself cannot be created: its name passes the system's limit of 255.
    fs::path largo = a.raiz() / std::string(250, 'n');
    // The 250 letters fit on their own, but the temporary name adds two numbers and an extension:
    // even .1-1.tmp makes 258.
    pruebas::escribir(largo, "antes");
    EXPECT_ANY_THROW(escribir_atomico(largo, "despues"));
    EXPECT_EQ(leer(largo), "antes");
    std::vector<fs::path> quedan;
    for (auto& e : fs::directory_iterator(a.raiz()))
        if (e.is_regular_file()) quedan.push_back(e.path().filename());
    // Neither failed write may leave a temporary file behind.
    EXPECT_EQ(quedan, (std::vector<fs::path>{"efectos.json", largo.filename()}));
}

TEST(Almacen, un_lector_nunca_ve_un_archivo_a_medias) {
    AlmacenDePrueba a;
    // Two values of very different sizes, so a torn read would not parse as either.
    Json corto = Json::array({"corto"});
    Json largo = Json::array();
    for (int i = 0; i < 3000; ++i) largo.push_back("elemento número " + std::to_string(i));
    guardar_json("historial", corto);

    std::atomic<bool> fin{false};
    std::string fallo;
    std::thread escritor([&] {
        try {
            // Alternates the two values, starting with the long one and ending with the short one
            // at i = 199, so the file keeps growing and shrinking under the reader.
            for (int i = 0; i < 200; ++i) guardar_json("historial", i % 2 ? corto : largo);
        } catch (const std::exception& e) {
            // An exception leaving a thread ends the whole program, so it is kept as text. fin is
            // set on both paths, or the reading loop would never end.
            fallo = e.what();
        }
        fin = true;
    });
    int lecturas = 0, malas = 0;
    while (!fin) {
        Json v = leer_json("historial", nullptr);
        if (v != corto && v != largo) ++malas;
        ++lecturas;
    }
    escritor.join();
    EXPECT_EQ(fallo, "");  // a save refused while someone reads
    EXPECT_EQ(malas, 0) << "de " << lecturas << " lecturas";
}

// Two writers of one file that do not share the store's lock (two processes, or a write that
// does not go through it) never rename each other's half-written temporary file.
TEST(Almacen, dos_escritores_sin_cerrojo_comun_no_se_pisan) {
    pruebas::CarpetaTemporal t;
    fs::path archivo = t.ruta() / "compartido.json";
    // Each content is one letter repeated to its own length, so a mixture or a cut file equals
    // neither.
    const std::string a(300'000, 'a'), b(100'000, 'b');
    std::string fallos[2];
    std::atomic<int> terminados{0};
    std::vector<std::thread> escritores;
    // k is captured by value because the loop changes it while the threads run. Each thread writes
    // only its own slot of fallos, which is read after the join.
    for (int k = 0; k < 2; ++k)
        escritores.emplace_back([&, k] {
            try {
                for (int i = 0; i < 100; ++i) escribir_atomico(archivo, k ? b : a);
            } catch (const std::exception& e) {
                fallos[k] = e.what();
            }
            ++terminados;
        });
    int malas = 0;
    while (terminados < 2) {
        auto v = plataforma::leer_archivo(archivo);
        // No value means that the file could not be read at that moment, for instance before the
        // first write; only content that is neither a nor b is bad.
        if (v && *v != a && *v != b) ++malas;
    }
    for (auto& e : escritores) e.join();
    EXPECT_EQ(fallos[0], "");
    EXPECT_EQ(fallos[1], "");
    EXPECT_EQ(malas, 0);
    std::string final = leer(archivo);
    EXPECT_TRUE(final == a || final == b);
    // After 200 writes the target must be the one entry in the folder: each temporary file was
    // renamed or removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.ruta()), fs::directory_iterator()), 1);
}

TEST(Almacen, al_arrancar_se_borran_solo_los_temporales_propios) {
    AlmacenDePrueba a;
    // A leftover is one of the store's own file names, or an identifier with an audio extension in
    // its folder, followed by .tmp with or without two numbers before it. The rows kept include
    // near misses: copia.json is not a name of the store, and 0a1b2c3d4e5 has 11 characters where
    // the identifier removed from anuncios has 12.
    struct {
        const char* carpeta;  // "" for the data folder
        const char* nombre;
        bool se_borra;
    } casos[] = {
        {"", "config.json.4242-17.tmp", true},
        {"", "historial.json.tmp", true},  // the single name of earlier versions
        {"", "puerto.txt.tmp", true},
        {"anuncios", "0a1b2c3d4e5f.mp3.977-3.tmp", true},
        {"efectos", "0a1b2c3d4e5f.flac.tmp", true},  // an upload cut short, earlier versions
        {"audios", "20250101_101010_abcdef.mp3.12-1.tmp", true},
        {"", "config.json", false},
        {"", "config.json.danado", false},
        {"", "notas.tmp", false},
        {"", "copia.json.tmp", false},
        {"anuncios", "0a1b2c3d4e5f.mp3", false},
        {"anuncios", "mi cuña.tmp", false},
        {"anuncios", "0a1b2c3d4e5.mp3.tmp", false},
        {"efectos", "0a1b2c3d4e5f.txt.tmp", false},
        {"efectos", "golpe.mp3.-1.tmp", false},
    };
    for (auto& c : casos)
        pruebas::escribir((*c.carpeta ? DIRS.at(c.carpeta) : APP_DIR) / c.nombre, "x");
    fs::create_directories(APP_DIR / "ventana" / "perfil.json.12-1.tmp");  // not a file
    fs::create_directories(APP_DIR / "parche");
    pruebas::escribir(APP_DIR / "parche" / "parche.json.12-1.tmp", "x");  // another folder

    borrar_temporales();
    for (auto& c : casos)
        EXPECT_EQ(fs::exists((*c.carpeta ? DIRS.at(c.carpeta) : APP_DIR) / c.nombre), !c.se_borra)
            << c.carpeta << "/" << c.nombre;
    EXPECT_TRUE(fs::is_directory(APP_DIR / "ventana" / "perfil.json.12-1.tmp"));
    EXPECT_TRUE(fs::exists(APP_DIR / "parche" / "parche.json.12-1.tmp"));

    fs::remove_all(APP_DIR);
    borrar_temporales();  // a folder that is gone is no failure
}

TEST(Almacen, la_carpeta_de_datos_se_crea_de_nuevo_con_sus_carpetas) {
    pruebas::CarpetaTemporal t;
    fs::path raiz = t.ruta() / "Ondivox";
    preparar_carpeta_datos(raiz);
    fs::remove_all(raiz);
    preparar_carpeta_datos(raiz);
    for (const char* d : {"audios", "anuncios", "efectos"})
        EXPECT_TRUE(fs::is_directory(raiz / d)) << d;
    EXPECT_EQ(ARCH.at("personas"), raiz / "personas.json");
    EXPECT_EQ(DIRS.at("audios"), raiz / "audios");
}

TEST(Almacen, sin_appdata_la_carpeta_esta_en_el_inicio_del_usuario) {
    // The environment belongs to the whole test process, so the values are kept here and put back
    // at the end; the checks between are EXPECT, which lets the restoring run even when one fails.
    auto appdata = plataforma::variable("APPDATA");
    auto home = plataforma::variable("HOME");
    auto perfil = plataforma::variable("USERPROFILE");
    pruebas::CarpetaTemporal t;
    plataforma::fijar_variable("HOME", t.ruta().string());         // Linux
    plataforma::fijar_variable("USERPROFILE", t.ruta().string());  // Windows
    // An empty APPDATA counts as unset, so the folder goes under the user's home.
    plataforma::fijar_variable("APPDATA", "");
    EXPECT_EQ(carpeta_datos_por_defecto(), t.ruta() / "Ondivox");
    plataforma::fijar_variable("APPDATA", (t.ruta() / "datos").string());
    EXPECT_EQ(carpeta_datos_por_defecto(), t.ruta() / "datos" / "Ondivox");
    appdata ? plataforma::fijar_variable("APPDATA", *appdata)
            : plataforma::borrar_variable("APPDATA");
    if (home) plataforma::fijar_variable("HOME", *home);
    perfil ? plataforma::fijar_variable("USERPROFILE", *perfil)
           : plataforma::borrar_variable("USERPROFILE");
}

}  // namespace
}  // namespace ondivox
