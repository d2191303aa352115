// The rotation of the announcer's segments and the record of songs presented lately.
#include "announcer/rotacion.h"

#include <gtest/gtest.h>

#include "announcer/presentadas.h"
#include "core/registros.h"
#include "core/tiempo.h"
#include "tests/fakes/estado_limpio.h"

namespace ondivox::pruebas {
namespace {

using V = std::vector<std::string>;

// Begins with the three segments switched off and turns on the named ones. A name outside those
// three, such as "efemerides", is added after them as a new key.
Json encendidos(std::initializer_list<const char*> claves) {
    Json s = {{"presentar", false}, {"clima", false}, {"noticias", false}};
    for (const char* k : claves) s[k] = true;
    return {{"segmentos", s}};
}

TEST(Rotacion, secuencias) {
    const Json con_ciudad = {{"ciudad", "Quito"}};
    // Both sections carry a horario, but only clima has activo on. A case with this configuration
    // therefore loses clima from the rotation and keeps noticias.
    const Json clima_programado = {
        {"ciudad", "Quito"},
        {"programacion",
         {{"clima", {{"activo", true}, {"horario", {{"horas", {"12:00"}}}}}},
          {"noticias", {{"activo", false}, {"horario", {{"horas", {"12:00"}}}}}}}}};
    // Each case is a run of calls with fixed arguments. The length of esperado sets how many calls
    // are made, so a longer list checks how the rotation wraps around.
    struct Caso {
        const char* nombre;
        Json au, ajustes;
        bool hay_siguiente;
        V esperado;
    } casos[] = {
        {"presentación entre segmentos",
         encendidos({"presentar", "clima", "noticias"}),
         con_ciudad,
         true,
         {"presentar", "clima", "presentar", "noticias", "presentar", "clima"}},
        {"sin presentar se turnan",
         encendidos({"clima", "noticias"}),
         con_ciudad,
         true,
         {"clima", "noticias", "clima"}},
        {"sin siguiente, la canción y nada en medio",
         encendidos({"presentar", "clima"}),
         con_ciudad,
         false,
         {"cancion", "clima", "cancion", "clima"}},
        {"sin ciudad el clima presenta",
         encendidos({"presentar", "clima"}),
         Json::object(),
         true,
         {"presentar", "presentar", "presentar", "presentar"}},
        {"sin ciudad ni siguiente",
         encendidos({"clima"}),
         Json::object(),
         false,
         {"cancion", "cancion"}},
        {"todo apagado", encendidos({}), con_ciudad, true, {"presentar", "presentar"}},
        {"la sección con horario propio sale de la rotación",
         encendidos({"presentar", "clima", "noticias"}),
         clima_programado,
         true,
         {"presentar", "noticias", "presentar", "noticias"}},
        {"todo con horario propio",
         encendidos({"clima"}),
         clima_programado,
         false,
         {"cancion", "cancion"}},
        {"temas extra tras los segmentos",
         [] {
             Json au = encendidos({"presentar", "efemerides"});
             // A key set after encendidos lands behind "efemerides", and the expected turns follow
             // that order.
             au["segmentos"]["frase"] = true;
             return au;
         }(),
         con_ciudad,
         true,
         {"presentar", "efemerides", "presentar", "frase", "presentar", "efemerides"}},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The rotation's position lives in shared state, so without this a case would start where
        // the previous one stopped.
        EstadoLimpio::limpiar();
        V visto;
        // Each call moves the rotation on, so the results are gathered in order and compared as
        // one sequence.
        for (size_t i = 0; i < c.esperado.size(); ++i)
            visto.push_back(siguiente_segmento(c.au, c.hay_siguiente, c.ajustes));
        EXPECT_EQ(visto, c.esperado);
    }
    // No EstadoLimpio object lives in this test, so the position left by the last case is cleared
    // by hand.
    EstadoLimpio::limpiar();
}

// The third call presents while noticias is next in line. When the fourth comes without a next
// song, noticias must still go out rather than be skipped; only then does "cancion" take its turn,
// followed by clima.
TEST(Rotacion, el_segmento_que_cedio_a_la_presentacion_sale_aunque_ya_no_haya_siguiente) {
    EstadoLimpio limpio;
    Json au = encendidos({"presentar", "clima", "noticias"});
    Json c = {{"ciudad", "Quito"}};
    V visto;
    for (bool hay : {true, true, true, false, false, false})
        visto.push_back(siguiente_segmento(au, hay, c));
    EXPECT_EQ(visto, (V{"presentar", "clima", "presentar", "noticias", "cancion", "clima"}));
    EXPECT_EQ(AUTO.copia().ult_seg, "clima");
}

// A record lasts 1200 seconds: after 1199 the song still counts as presented, and one second later
// it no longer does.
TEST(Presentadas, clave_vigencia_y_vaciado) {
    EstadoLimpio limpio;
    TiempoDePrueba tiempo;
    EXPECT_EQ(_clave_cancion({{"artista", "Ana"}, {"titulo", "Sol"}}), "Ana|Sol");
    EXPECT_EQ(_clave_cancion({{"titulo", "Sol"}}), "|Sol");
    EXPECT_EQ(_clave_cancion(nullptr), "|");

    Json sol = {{"artista", "Ana"}, {"titulo", "Sol"}};
    EXPECT_FALSE(ya_presentada(sol));
    anotar_presentada(sol);
    tiempo.reloj.avanzar(1199);
    EXPECT_TRUE(ya_presentada(sol));
    // Artist and title both form the key, so the same title by someone else is a different song.
    EXPECT_FALSE(ya_presentada({{"artista", "Otra"}, {"titulo", "Sol"}}));
    tiempo.reloj.avanzar(1);
    EXPECT_FALSE(ya_presentada(sol));

    // Drops the expired entry too, so that the count below starts from zero.
    PRESENTADAS.poner({});
    // The second argument asks for pruning. 300 entries survive it, so the limit is passed only at
    // 301.
    for (int i = 0; i < 300; ++i) anotar_presentada({{"titulo", std::to_string(i)}}, true);
    EXPECT_EQ(PRESENTADAS.copia().size(), 300u);
    anotar_presentada(sol);  // without pruning the record may pass the limit
    EXPECT_EQ(PRESENTADAS.copia().size(), 301u);
    // Back to 300 entries, so the next call adds the 301st with pruning on.
    PRESENTADAS.con([](auto& m) { m.erase("Ana|Sol"); });
    anotar_presentada(sol, true);
    // Passing the limit empties the whole record, the song just noted included, instead of
    // dropping the oldest entries.
    EXPECT_TRUE(PRESENTADAS.copia().empty());
    EXPECT_FALSE(ya_presentada(sol));
}

}  // namespace
}  // namespace ondivox::pruebas
