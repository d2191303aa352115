/*
 * Exercises how settings are read, merged with their defaults, migrated and saved, using a
 * config.json in a test store. The tests write raw text to the file, so that partial, mistyped or
 * broken content reaches cfg(), and then look at the merged record it returns. Where the saved
 * state matters they read the file back with leer_json or leer, since cfg() would fill in defaults
 * and hide what is really on disk. Each test creates its AlmacenDePrueba before it touches any
 * setting.
 */
#include "core/configuracion.h"

#include <gtest/gtest.h>

#include "core/almacen.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox {
namespace {

using pruebas::AlmacenDePrueba;
using pruebas::escribir;
using pruebas::leer;

// Returns the keys in iteration order, so comparing two of these lists fails on a changed order as
// well as on a missing or extra key.
std::vector<std::string> claves(const Json& r) {
    std::vector<std::string> v;
    for (auto it = r.begin(); it != r.end(); ++it) v.push_back(it.key());
    return v;
}

TEST(Configuracion, sin_archivo_da_todos_los_valores_por_defecto_en_su_orden) {
    AlmacenDePrueba a;
    Json c = cfg();
    EXPECT_EQ(c, CFG_DEF);
    EXPECT_EQ(claves(c), (std::vector<std::string>{"rb_host",
                                                   "rb_port",
                                                   "rb_pass",
                                                   "modo",
                                                   "nivel_musica",
                                                   "horas_borrar",
                                                   "tema",
                                                   "voz_id",
                                                   "intencion",
                                                   "ganancia",
                                                   "auto",
                                                   "hora",
                                                   "emisora",
                                                   "ciudad",
                                                   "pais",
                                                   "feeds",
                                                   "persona_id",
                                                   "excluir_hora",
                                                   "programa",
                                                   "np_archivo",
                                                   "np_formato",
                                                   "proceso",
                                                   "duck_nivel",
                                                   "saludos_modo",
                                                   "saludos_nivel",
                                                   "saludos_ganancia",
                                                   "programacion",
                                                   "entre_limpio",
                                                   "programacion_pausas",
                                                   "zona_modo",
                                                   "zona_cache",
                                                   "turnos"}));
    EXPECT_EQ(claves(c["auto"]),
              (std::vector<std::string>{"activo", "cada", "cada_seg", "estilo", "segundos",
                                        "voz_id", "intencion", "ganancia", "dato", "modo",
                                        "persona_id", "segmentos"}));
    EXPECT_EQ(c["auto"]["estilo"], "enérgico");
    EXPECT_EQ(claves(c["hora"]),
              (std::vector<std::string>{"activo", "cada", "cada_seg", "voz_id", "intencion",
                                        "ganancia", "modo", "emisora"}));
    EXPECT_TRUE(es_radioboss(c));
    EXPECT_EQ(nombre_programa(c), "RadioBoss");
    // Reading alone must not create the file, even though a full record was returned.
    EXPECT_FALSE(std::filesystem::exists(a.raiz() / "config.json"));
}

// The file gives only a few keys at each level, so whatever else appears in the result shows where
// defaults were mixed in and where the stored value replaced them.
TEST(Configuracion, auto_hora_y_segmentos_se_mezclan_clave_a_clave_y_los_demas_no) {
    AlmacenDePrueba a;
    escribir(a.raiz() / "config.json", R"({
        "auto": {"activo": true, "segmentos": {"clima": true}, "pausas": [1]},
        "hora": {"modo": "entre"},
        "excluir_hora": {"activo": true},
        "turnos": {"activo": true},
        "nivel_musica": 40,
        "aire_nivel": 7})");
    Json c = cfg();
    EXPECT_EQ(c["auto"]["activo"], true);
    EXPECT_EQ(c["auto"]["cada_seg"], 1800);
    // A key the defaults don't have survives inside a merged section.
    EXPECT_EQ(c["auto"]["pausas"], Json::array({1}));
    // The merge goes one level deeper here: the file names only "clima", and the other four
    // segments keep their defaults.
    EXPECT_EQ(c["auto"]["segmentos"], (Json{{"presentar", true},
                                            {"clima", true},
                                            {"noticias", false},
                                            {"identificacion", false},
                                            {"efemerides", false}}));
    EXPECT_EQ(c["hora"]["modo"], "entre");
    EXPECT_EQ(c["hora"]["cada_seg"], 3600);
    // This section is replaced whole, so the result holds just the one stored key; code that reads
    // it can't count on the others being there.
    EXPECT_EQ(c["excluir_hora"], (Json{{"activo", true}}));
    EXPECT_EQ(c["turnos"], (Json{{"activo", true}}));
    EXPECT_EQ(c["nivel_musica"], 40);
    EXPECT_EQ(c["aire_nivel"], 7);
    // Keys unknown to the defaults are kept and come after them, which leaves the default order
    // undisturbed.
    EXPECT_EQ(claves(c).back(), "aire_nivel");
}

TEST(Configuracion, registros_anidados_nulos_o_de_otro_tipo_cuentan_como_vacios) {
    AlmacenDePrueba a;
    escribir(a.raiz() / "config.json",
             R"({"auto": null, "hora": [1, 2], "programacion": [1], "zona_cache": null})");
    Json c = cfg();
    EXPECT_EQ(c["auto"], CFG_DEF["auto"]);
    EXPECT_EQ(c["hora"], CFG_DEF["hora"]);
    EXPECT_EQ(c["programacion"], Json::object());
    // Unlike the sections above, a stored null is a value of its own here and is not turned into
    // the default.
    EXPECT_TRUE(c["zona_cache"].is_null());

    // The last two texts are an array in place of the record and JSON that does not parse; they
    // must give the same empty section as a wrong type inside a good record.
    for (const char* otro :
         {R"({"programacion": "x"})", R"({"programacion": null})", "[1, 2]", "{roto"}) {
        escribir(a.raiz() / "config.json", otro);
        EXPECT_EQ(cfg()["programacion"], Json::object()) << otro;
    }
}

TEST(Configuracion, cada_llamada_lee_el_archivo_de_nuevo) {
    AlmacenDePrueba a;
    EXPECT_EQ(cfg()["ciudad"], "");
    escribir(a.raiz() / "config.json", R"({"ciudad": "Quito"})");
    EXPECT_EQ(cfg()["ciudad"], "Quito");
    // The same size and the same moment: only the bytes tell the two files apart.
    escribir(a.raiz() / "config.json", R"({"ciudad": "Cuzco"})");
    EXPECT_EQ(cfg()["ciudad"], "Cuzco");
    // The closing brace is missing, so the whole file is unreadable: the city goes back to the
    // default instead of staying at the last good value, "Cuzco".
    escribir(a.raiz() / "config.json", R"({"ciudad": "Cuzco")");
    EXPECT_EQ(cfg()["ciudad"], "");
    // Saving over the broken file works and makes the settings readable again.
    guardar_cfg({{"ciudad", "Lima"}});
    EXPECT_EQ(cfg()["ciudad"], "Lima");
}

TEST(Configuracion, las_pausas_antiguas_pasan_una_vez_a_las_secciones_sin_pausas) {
    AlmacenDePrueba a;
    escribir(a.raiz() / "config.json", R"({
        "programacion_pausas": [{"dias": [0], "desde": "12:00", "hasta": "13:00"}],
        "programacion": {"clima": {"activo": true},
                         "noticias": {"activo": true, "pausas": [{"dias": [6], "desde": "01:00", "hasta": "02:00"}]},
                         "frase": {"pausas": []}}})");
    // The migration happens inside this read. "clima" has no windows and "frase" has an empty
    // list, so both receive the old 12:00 to 13:00 window, while "noticias" keeps its own from
    // 01:00.
    Json c = cfg();
    Json ventana = Json::array({{{"dias", {0}}, {"desde", "12:00"}, {"hasta", "13:00"}}});
    EXPECT_EQ(c["programacion"]["clima"]["pausas"], ventana);
    EXPECT_EQ(c["programacion"]["frase"]["pausas"], ventana);
    EXPECT_EQ(c["programacion"]["noticias"]["pausas"][0]["desde"], "01:00");
    // Emptying the old list is what keeps the migration from running again.
    EXPECT_EQ(c["programacion_pausas"], Json::array());

    // Saved at once, whole: the file holds every default and the migrated sections.
    Json archivo = leer_json("config", nullptr);
    EXPECT_EQ(archivo["programacion"], c["programacion"]);
    EXPECT_EQ(archivo["programacion_pausas"], Json::array());
    EXPECT_EQ(archivo["turnos"], CFG_DEF["turnos"]);

    // Once: a section whose windows the operator then clears stays without them.
    cambiar_cfg([](Json& n) { n["programacion"]["clima"]["pausas"] = Json::array(); });
    EXPECT_EQ(cfg()["programacion"]["clima"]["pausas"], Json::array());
}

TEST(Configuracion, una_migracion_que_no_se_puede_guardar_no_impide_leer) {
    AlmacenDePrueba a;
    const std::string antes =
        R"({"programacion_pausas": [{"desde": "12:00"}], "programacion": {"clima": {}}})";
    escribir(a.raiz() / "config.json", antes);
    // Makes writes of the settings file fail as if the disk were full, so the migrated record
    // can't be saved.
    simular_fallo(ARCH.at("config"), true, std::make_error_code(std::errc::no_space_on_device));
    Json c = cfg();
    // The caller still gets the migrated windows, although the file keeps its old text byte for
    // byte.
    EXPECT_EQ(c["programacion"]["clima"]["pausas"][0]["desde"], "12:00");
    EXPECT_EQ(leer(a.raiz() / "config.json"), antes);
    // An empty error code lifts the simulated failure. The old list is still on disk, so the next
    // read migrates again and this time saves.
    simular_fallo(ARCH.at("config"), true, {});
    cfg();
    EXPECT_EQ(leer_json("config", nullptr)["programacion_pausas"], Json::array());
}

TEST(Configuracion, cambiar_guarda_el_registro_entero) {
    AlmacenDePrueba a;
    cambiar_cfg([](Json& c) { c["ciudad"] = "Cuenca"; });
    Json archivo = leer_json("config", nullptr);
    EXPECT_EQ(archivo["ciudad"], "Cuenca");
    // Changing one key in an empty store writes all the defaults too, in their usual order.
    EXPECT_EQ(claves(archivo), claves(CFG_DEF));
    EXPECT_EQ(cfg()["ciudad"], "Cuenca");
}

TEST(Configuracion, programa_desconocido_es_otro_programa) {
    AlmacenDePrueba a;
    struct Caso {
        Json programa;
        bool radioboss;
        const char* nombre;
    };
    // An unknown name and a null both fall to the generic program; neither is taken for RadioBoss.
    for (const Caso& k :
         {Caso{"radioboss", true, "RadioBoss"}, Caso{"zararadio", false, "ZaraRadio"},
          Caso{"otro", false, "Otro programa"}, Caso{"winamp", false, "Otro programa"},
          Caso{nullptr, false, "Otro programa"}}) {
        Json c = cfg();
        c["programa"] = k.programa;
        EXPECT_EQ(es_radioboss(c), k.radioboss) << k.programa;
        EXPECT_EQ(nombre_programa(c), k.nombre) << k.programa;
    }
    escribir(a.raiz() / "config.json", R"({"programa": "winamp"})");
    EXPECT_FALSE(es_radioboss(cfg()));
    EXPECT_EQ(nombre_programa(cfg()), "Otro programa");
    // Reads the table by position, so reordering PROGRAMAS breaks this check even if the entries
    // stay the same.
    EXPECT_EQ(PROGRAMAS[1].archivo,
              "C:\\Program Files (x86)\\ZaraSoft\\ZaraRadio\\CurrentSong.txt");
}

TEST(Configuracion, nivel_de_musica) {
    AlmacenDePrueba a;
    // Sets the fallback to 30, a value that differs from every level the cases below should
    // convert to, so a fallback can't pass for a conversion.
    escribir(a.raiz() / "config.json", R"({"nivel_musica": 30})");
    struct Caso {
        Json nivel;
        long long esperado;
    };
    // Usable levels are cut to a whole number and held within 0 to 100: 150 gives 100 and 40.9
    // gives 40. Text counts only if it is a whole number, with spaces around it allowed, so " 7 "
    // gives 7 but "40.5" falls back to the configured 30, as do empty text, null, arrays and
    // objects.
    for (const Caso& k :
         {Caso{150, 100}, Caso{-5, 0}, Caso{"40", 40}, Caso{40.9, 40}, Caso{-0.5, 0}, Caso{0, 0},
          Caso{100, 100}, Caso{" 7 ", 7}, Caso{"", 30}, Caso{nullptr, 30}, Caso{"cuarenta", 30},
          Caso{"40.5", 30}, Caso{Json::array(), 30}, Caso{Json::object(), 30}})
        EXPECT_EQ(_nivel(k.nivel, cfg()), k.esperado) << k.nivel;

    // The configured level is read as a whole number but not clamped.
    for (const Caso& k : {Caso{"60", 60}, Caso{250, 250}, Caso{"mucho", 25}, Caso{nullptr, 25}}) {
        Json c = cfg();
        c["nivel_musica"] = k.nivel;
        // A null level forces the fallback to the record passed in, not to the 30 in the file.
        // When that setting is unusable too, as with "mucho" or null, the result is 25.
        EXPECT_EQ(_nivel(nullptr, c), k.esperado) << k.nivel;
    }
}

}  // namespace
}  // namespace ondivox
