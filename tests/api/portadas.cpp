/*
 * Checks how a song title is trimmed for a cover search, how an artist's name is matched, and how
 * the cover of the current song is looked up. The fixture points the lookups at two local fake
 * servers through environment variables. A test sets the current song and calls portada_actual(),
 * which gives null while the search runs and the cover's address once it is found. Results outlive
 * a call, so the fixture forgets them before and after each test.
 */
#include "api/portadas.h"

#include <gtest/gtest.h>

#include "core/tiempo.h"
#include "onair/sonando.h"
#include "platform/sistema.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/servidor_falso.h"

namespace ondivox::pruebas {
namespace {

TEST(LimpiarParaPortada, quita_lo_que_no_es_el_nombre) {
    // A marker such as "feat." cuts the title from there on, while a bracketed part goes wherever
    // it stands: "a (b) c (d) e" keeps its "c" and closes up the spaces. The hyphen before "Live"
    // is not part of the marker and stays.
    std::pair<const char*, const char*> casos[] = {
        {"Rayando el sol (Remastered 2011)", "Rayando el sol"},
        {"Vivir Mi Vida [Official Video]", "Vivir Mi Vida"},
        {"Despacito feat. Justin Bieber", "Despacito"},
        {"Despacito FT. Daddy (x)", "Despacito"},
        {"Clandestino  en vivo   ", "Clandestino"},
        {"Corazón espinado - Live", "Corazón espinado -"},
        {"Oye official audio HD", "Oye"},
        {"Livewire", "Livewire"},  // a whole word only
        {"a (b) c (d) e", "a c e"},
        {"", ""},
    };
    for (auto [t, limpio] : casos) EXPECT_EQ(limpiar_para_portada(t), limpio) << t;
}

TEST(PasaArtista, palabras_largas_de_las_dos_primeras) {
    // Case is ignored, accented letters included. Two-letter words do not count, so "DJ Ez" fails
    // even against itself. "Río" is the third word of the wanted name, so it does not match "Río
    // Bravo".
    struct {
        const char* buscado;
        const char* nombre;
        bool pasa;
    } casos[] = {
        {"Maná", "MANÁ", true},
        {"Carlos Santana", "Santana", true},
        {"Los Del Río", "Río Bravo", false},  // "los" yes, "del" no: both too short or absent
        {"Los Del Río", "los lobos", true},
        {"DJ Ez", "DJ Ez", false},
        {"", "cualquiera", true},
        {"Shakira", "Maná", false},
    };
    for (auto& c : casos)
        EXPECT_EQ(pasa_artista(c.buscado, c.nombre), c.pasa) << c.buscado << " / " << c.nombre;
}

class Portadas : public ::testing::Test {
  protected:
    Portadas() {
        plataforma::fijar_variable("ONDIVOX_ITUNES_URL", itunes.url());
        plataforma::fijar_variable("ONDIVOX_DEEZER_URL", deezer.url());
        olvidar_portadas();
    }
    ~Portadas() override {
        // A search still running could meet a stopped server, or store its result after the
        // forgetting below and hand it to the next test.
        esperar_que([] { return busquedas_de_portada() == 0; });
        plataforma::borrar_variable("ONDIVOX_ITUNES_URL");
        plataforma::borrar_variable("ONDIVOX_DEEZER_URL");
        olvidar_portadas();
    }
    void sonando(Json actual) {
        SONANDO.con([&](Sonando& s) { s.actual = std::move(actual); });
    }
    // Polls as the page does until the cover comes or a search has clearly ended.
    Json sondear_hasta_portada() {
        Json r;
        // Each poll overwrites r, so a wait that gives up returns null and the caller's comparison
        // fails.
        esperar_que([&] { return !(r = portada_actual()).is_null(); });
        return r;
    }
    EstadoLimpio limpio;
    TiempoDePrueba t;
    ServidorFalso itunes, deezer;
};

// The wrong artist comes first, so taking the first result unchecked would give the "otro" cover.
const Json ITUNES = {
    {"resultCount", 2},
    {"results",
     {{{"artistName", "Otro"}, {"artworkUrl100", "https://x/otro/100x100bb.jpg"}},
      {{"artistName", "Maná"}, {"artworkUrl100", "https://x/mana/100x100bb.jpg"}}}}};

TEST_F(Portadas, itunes_primero_con_el_artista_comprobado) {
    itunes.en("GET", "/search", RespuestaFalsa::json(ITUNES));
    sonando({{"artista", "Maná"}, {"titulo", "Rayando el sol (Remastered)"}, {"locucion", false}});
    EXPECT_TRUE(portada_actual().is_null());  // the search has only begun
    EXPECT_EQ(sondear_hasta_portada(), "https://x/mana/600x600bb.jpg");
    ASSERT_EQ(itunes.cuantas(), 1u);  // polls while it searched started no other search
    auto p = itunes.peticiones()[0];
    EXPECT_EQ(p.parametro("term"), "Maná Rayando el sol");
    EXPECT_EQ(p.consulta.substr(p.consulta.find("&media")), "&media=music&entity=song&limit=5");
    EXPECT_EQ(deezer.cuantas(), 0u);
}

TEST_F(Portadas, deezer_cuando_itunes_no_tiene_y_nada_si_itunes_falla) {
    itunes.en("GET", "/search",
              RespuestaFalsa::json({{"resultCount", 0}, {"results", Json::array()}}));
    // The first album has the right artist but an empty cover, so the second must be taken.
    deezer.en(
        "GET", "/search",
        RespuestaFalsa::json({{"data",
                               {{{"artist", {{"name", "Maná"}}}, {"album", {{"cover_big", ""}}}},
                                {{"artist", {{"name", "Maná"}}},
                                 {"album", {{"cover_big", "https://d/500.jpg"}}}}}}}));
    sonando({{"artista", "Maná"}, {"titulo", "Oye"}});
    EXPECT_EQ(sondear_hasta_portada(), "https://d/500.jpg");
    EXPECT_EQ(deezer.peticiones()[0].consulta, "q=Man%C3%A1%20Oye&limit=3");

    // Not JSON from iTunes: the search ends without asking Deezer, and is not repeated until
    // 1800 s have passed.
    itunes.en("GET", "/search", RespuestaFalsa::texto("<html>"));
    sonando({{"artista", "Maná"}, {"titulo", "Labios compartidos"}});
    portada_actual();
    ASSERT_TRUE(itunes.esperar_peticiones(2));
    // The miss must be on record before the clock moves. After 1799 s nothing new is asked; 2 more
    // make 1801 and the third request comes.
    ASSERT_TRUE(esperar_que([] { return busquedas_de_portada() == 0; }));
    t.reloj.avanzar(1799);
    EXPECT_TRUE(portada_actual().is_null());
    EXPECT_EQ(itunes.cuantas(), 2u);
    EXPECT_EQ(deezer.cuantas(), 1u);
    t.reloj.avanzar(2);
    portada_actual();
    EXPECT_TRUE(itunes.esperar_peticiones(3));
}

TEST_F(Portadas, sin_busqueda_para_locuciones_o_sin_titulo) {
    for (Json actual : {Json(nullptr), Json{{"artista", "Maná"}, {"titulo", ""}},
                        Json{{"titulo", "voz_1234.mp3"}, {"locucion", true}}}) {
        sonando(actual);
        EXPECT_TRUE(portada_actual().is_null()) << actual;
    }
    EXPECT_EQ(itunes.cuantas(), 0u);
}

}  // namespace
}  // namespace ondivox::pruebas
