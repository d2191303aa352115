/*
 * Checks the status snapshot that the page polls: its fields and their order, the upcoming ads,
 * the recent history and the measured crossfade. Most tests change the store, the log or a shared
 * object and call estado() directly; the last one goes through the HTTP route, which also
 * refreshes ULTIMO_PING. A virtual clock set to 09:00 keeps hours and dates predictable.
 */
#include "api/estado.h"

#include <gtest/gtest.h>

#include "api/vigilante.h"
#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/historial.h"
#include "core/registros.h"
#include "core/version.h"
#include "onair/cruce.h"
#include "tests/api/servidor_en_marcha.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/hora_estacion.h"

namespace ondivox::pruebas {
namespace {

class Estado : public ::testing::Test {
  protected:
    // Members are built before this body runs, so the clock moves to 09:00 with the server already
    // in place.
    Estado() { ir_a_la_hora(t.reloj, 9, 0); }
    EstadoLimpio limpio;
    TiempoDePrueba t;
    ServidorEnMarcha s;
};

// Builds an ad with a single hour in its schedule and no other condition, so the hour and activo
// alone decide its place in the tests.
Json anuncio(const std::string& id, const std::string& nombre, bool activo, const char* hora) {
    return {{"id", id}, {"nombre", nombre}, {"activo", activo}, {"horario", {{"horas", {hora}}}}};
}

TEST_F(Estado, campos_en_orden_y_sin_trabajo_automatico) {
    Json c = CFG_DEF;
    c["programa"] = "zararadio";
    guardar_cfg(c);
    Json e = estado();
    std::vector<std::string> claves;
    for (auto& [k, _] : e.items()) claves.push_back(k);
    // Pins both the set of fields and their order: adding, removing or moving one in estado() has
    // to be matched here.
    EXPECT_EQ(claves,
              (std::vector<std::string>{
                  "version",         "sonando",      "portada",         "proximos",
                  "auto_falta",      "auto_textos",  "auto_trabajando", "historial",
                  "pendientes",      "hora_proxima", "auto_pausa",      "saludos_pendientes",
                  "reloj",           "cruce",        "auto_cede",       "turno",
                  "turno_silencio",  "prog",         "modos",           "programa",
                  "programa_nombre", "modos_ok"}));
    // Of the modes, these three are what the snapshot offers when the program is zararadio.
    EXPECT_EQ(e["modos_ok"], Json({"intro", "ahora_encima", "ahora_pausa"}));
    for (const char* k : {"auto_falta", "auto_pausa", "cruce", "turno", "portada"})
        EXPECT_TRUE(e[k].is_null()) << k;
    EXPECT_EQ(e["auto_cede"], false);
    EXPECT_EQ(e["reloj"]["hora"], "09:00");
}

TEST_F(Estado, proximos_anuncios_cinco_en_orden) {
    // Inactive at 09:05, it would come first if activo were ignored.
    Json lista = Json::array({anuncio("x", "Inactivo", false, "09:05")});
    // Seven active ads; two of them at the same minute keep their stored order.
    for (auto [id, hora] : std::vector<std::pair<const char*, const char*>>{{"a", "10:00"},
                                                                            {"b", "09:30"},
                                                                            {"c", "09:30"},
                                                                            {"d", "11:00"},
                                                                            {"e", "12:00"},
                                                                            {"f", "13:00"},
                                                                            {"g", "09:10"}})
        lista.push_back(anuncio(id, std::string("Cuña ") + id, true, hora));
    guardar_json("anuncios", lista);
    Json p = estado()["proximos"];
    std::string ids;
    for (auto& x : p) ids += x["id"].get<std::string>();
    // By hour: g at 09:10, b and c at 09:30, a at 10:00, d at 11:00. The limit of five leaves out
    // e and f.
    EXPECT_EQ(ids, "gbcad");
    EXPECT_EQ(p[0].dump(),
              Json({{"nombre", "Cuña g"}, {"hora", now().fecha() + " 09:10"}, {"id", "g"}}).dump());
}

TEST_F(Estado, cada_consulta_muestra_el_historial_y_los_anuncios_recien_escritos) {
    // Nine entries, 0 to 8, one more than the snapshot shows. After the tenth, the eight newest
    // are 9 down to 2, so index 7 holds "Entrada 2".
    for (int i = 0; i < 9; ++i) log("Locución", "Entrada " + std::to_string(i));
    Json h = estado()["historial"];
    ASSERT_EQ(h.size(), 8u);
    EXPECT_EQ(h[0]["texto"], "Entrada 8");
    log("Locución", "Entrada 9");
    h = estado()["historial"];
    ASSERT_EQ(h.size(), 8u);
    EXPECT_EQ(h[0]["texto"], "Entrada 9");
    EXPECT_EQ(h[7]["texto"], "Entrada 2");
    guardar_json("anuncios", Json::array({anuncio("a", "Cuña a", true, "09:30")}));
    EXPECT_EQ(estado()["proximos"].size(), 1u);
    // The same ad switched off: a list remembered from the previous call would still show it.
    guardar_json("anuncios", Json::array({anuncio("a", "Cuña a", false, "09:30")}));
    EXPECT_EQ(estado()["proximos"], Json::array());
}

TEST_F(Estado, cruce_en_segundos_con_una_decima) {
    // The measurements are milliseconds. An exact half goes to the even digit: 1250 is 12.5 tenths
    // and gives 1.2, while 1350 is 13.5 tenths and gives 1.4. A tiny measurement gives 0.0, not
    // null.
    struct {
        std::vector<long long> medidas;
        Json segundos;
    } casos[] = {{{1250}, 1.2}, {{1350}, 1.4}, {{1249}, 1.2}, {{40}, 0.0}};
    for (auto& c : casos) {
        CRUCE.poner(c.medidas);
        EXPECT_EQ(estado()["cruce"], c.segundos) << c.medidas[0];
    }
    // CRUCE outlives the test, so it is emptied to keep the last case from showing up elsewhere.
    CRUCE.poner({});
}

TEST_F(Estado, la_ruta_es_la_senal_de_vida) {
    // Starting from 0 proves that the request itself moved the mark. The virtual clock stands
    // still meanwhile, so the mark can be compared with ahora() directly.
    ULTIMO_PING = 0;
    auto r = crudo(s.puerto(), peticion(s.puerto(), "GET", "/api/estado"));
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(Json::parse(r.cuerpo)["version"], VERSION);
    EXPECT_DOUBLE_EQ(ULTIMO_PING, ahora());
}

}  // namespace
}  // namespace ondivox::pruebas
