/*
 * Tests how sound effects are saved, reordered and put on air. The tests seed the "efectos" list
 * in the JSON store, act through guardar_efectos or the effect's own route, and read the result
 * back from the store. For the route, a RadioBoss simulator stands in for the playout program and
 * records the shots, while "historial" shows what was noted.
 */
#include "api/efectos.h"

#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/historial.h"
#include "core/rutas.h"
#include "tests/api/servidor_en_marcha.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/radioboss_simulado.h"

namespace ondivox::pruebas {
namespace {

// Joins the stored ids into one text, so an order of single-letter ids can be compared at a
// glance; an effect without an id shows as "?".
std::string ids() {
    std::string r;
    for (auto& e : leer_json("efectos", Json::array())) r += e.value("id", "?");
    return r;
}

TEST(GuardarEfectos, campos_y_orden) {
    AlmacenDePrueba almacen;
    guardar_json("efectos", Json::array({{{"id", "a"}, {"nombre", "Aplauso"}, {"volumen", 100}},
                                         {{"id", "b"}},
                                         {{"id", "c"}},
                                         {{"id", "d"}},
                                         {{"id", "e"}}}));
    // Sent fields are merged into the effect with that id: volumen is replaced, nombre stays, an
    // explicit null is stored as null, and the unknown field "otro" is dropped. Comparing the
    // dumps makes key order count too.
    guardar_efectos({{"id", "a"}, {"volumen", 40}, {"nivel_musica", nullptr}, {"otro", 1}});
    Json a = leer_json("efectos", Json::array())[0];
    EXPECT_EQ(a.dump(),
              Json({{"id", "a"}, {"nombre", "Aplauso"}, {"volumen", 40}, {"nivel_musica", nullptr}})
                  .dump());

    // The cases build on each other, because each starts from the order the previous one left.
    // After "dbace", the list a, x, a, e gives "ae" (x matches no effect) followed by the rest as
    // they stood, d, b, c.
    struct {
        Json orden;
        const char* queda;
    } casos[] = {
        {{"d", "b"}, "dbace"},            // the two named first, the rest in their earlier order
        {{"a", "x", "a", "e"}, "aedbc"},  // a repeated id counts at its last place
        {"abc", "aedbc"},                 // not a list: no change of order
    };
    for (auto& c : casos) {
        guardar_efectos({{"id", ""}, {"orden", c.orden}});
        EXPECT_EQ(ids(), c.queda) << c.orden;
    }
}

// "pc" and a missing output both fall back to ahora_encima; the other three each have a mode of
// their own.
TEST(ModoEfecto, de_la_salida) {
    for (auto [salida, modo] : std::vector<std::pair<Json, const char*>>{{"encima", "ahora_encima"},
                                                                         {"corta", "ahora_corta"},
                                                                         {"pausa", "ahora_pausa"},
                                                                         {"pc", "ahora_encima"},
                                                                         {nullptr, "ahora_encima"}})
        EXPECT_EQ(modo_efecto(salida), modo) << salida;
}

// Every effect airs at once: "pc" above the music at the effect's own level, "pausa" with the
// playlist paused; a deleted effect is a clear error.
TEST(EfectoAlAire, por_su_ruta) {
    EstadoLimpio limpio;
    ServidorEnMarcha s;
    RadioBossSimulado rb;
    // Points the configuration at the simulator, so it has to come before the first shot.
    guardar_cfg(rb.conf());
    auto archivo = texto_de_ruta(DIRS["efectos"] / "aplauso.mp3");
    guardar_json(
        "efectos",
        Json::array(
            {{{"id", "e1"},
              {"nombre", "Aplauso"},
              {"archivo", archivo},
              {"salida", "pc"},
              {"nivel_musica", 40}},
             {{"id", "e2"}, {"nombre", "Silencio"}, {"archivo", archivo}, {"salida", "pausa"}}}));
    auto aire = [&](const std::string& id) {
        return crudo(s.puerto(), peticion(s.puerto(), "POST", "/api/efectos/" + id + "/aire"));
    };
    EXPECT_EQ(aire("e1").cuerpo, R"({"ok": true})");
    EXPECT_EQ(aire("e2").estado, 200);
    auto disparos = rb.disparos();
    ASSERT_EQ(disparos.size(), 2u);
    // The first shot carries the effect's nivel_musica of 40. The second effect has no such field
    // and pauses the playlist, so its level is 0.
    EXPECT_EQ(disparos[0].nivel, 40);
    EXPECT_FALSE(disparos[0].pausar);
    EXPECT_EQ(disparos[1].nivel, 0);
    EXPECT_TRUE(disparos[1].pausar);
    Json h = leer_json("historial", Json::array());
    ASSERT_EQ(h.size(), 2u);
    // The newest entry comes first, so index 1 is the first effect fired.
    EXPECT_EQ(h[1]["tipo"], "Efecto");
    EXPECT_EQ(h[1]["texto"], "Aplauso");

    auto r = aire("e9");
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(r.cuerpo, R"({"detail": "No existe ese efecto"})");
}

}  // namespace
}  // namespace ondivox::pruebas
