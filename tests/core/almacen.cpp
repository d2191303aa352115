#include "core/almacen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sistema.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox {
namespace {

namespace fs = std::filesystem;
using pruebas::AlmacenDePrueba;
using pruebas::leer;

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
    EXPECT_EQ(leido.begin().key(), "título");
}

TEST(Almacen, un_archivo_danado_se_lee_como_el_defecto_y_se_reemplaza) {
    AlmacenDePrueba a;
    for (std::string danado : {"{\"a\": ", "no es json", "\xff\xfe{}", ""}) {
        pruebas::escribir(a.raiz() / "historial.json", danado);
        EXPECT_EQ(leer_json("historial", Json::array()), Json::array()) << danado;
    }
    EXPECT_EQ(leer_json("personas", "defecto"), "defecto");  // missing file
    guardar_json("historial", Json::array({1}));
    EXPECT_EQ(leer(a.raiz() / "historial.json"), "[\n 1\n]");
}

TEST(Almacen, una_escritura_fallida_deja_el_archivo_anterior) {
    AlmacenDePrueba a;
    guardar_json("efectos", Json::array({"antes"}));
    fs::create_directory(a.raiz() / "efectos.json.tmp");  // the temporary file cannot be created
    EXPECT_ANY_THROW(guardar_json("efectos", Json::array({"despues"})));
    EXPECT_EQ(leer_json("efectos", nullptr), Json::array({"antes"}));
}

TEST(Almacen, un_lector_nunca_ve_un_archivo_a_medias) {
    AlmacenDePrueba a;
    // Two values of very different sizes, so a torn read would not parse as either.
    Json corto = Json::array({"corto"});
    Json largo = Json::array();
    for (int i = 0; i < 3000; ++i) largo.push_back("elemento número " + std::to_string(i));
    guardar_json("historial", corto);

    std::atomic<bool> fin{false};
    std::thread escritor([&] {
        for (int i = 0; i < 200; ++i) guardar_json("historial", i % 2 ? corto : largo);
        fin = true;
    });
    int lecturas = 0, malas = 0;
    while (!fin) {
        Json v = leer_json("historial", nullptr);
        if (v != corto && v != largo) ++malas;
        ++lecturas;
    }
    escritor.join();
    EXPECT_EQ(malas, 0) << "de " << lecturas << " lecturas";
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
    auto appdata = plataforma::variable("APPDATA");
    auto home = plataforma::variable("HOME");
    auto perfil = plataforma::variable("USERPROFILE");
    pruebas::CarpetaTemporal t;
    plataforma::fijar_variable("HOME", t.ruta().string());         // Linux
    plataforma::fijar_variable("USERPROFILE", t.ruta().string());  // Windows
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
