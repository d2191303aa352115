/*
 * Tests the lookup of an artist's verified facts, and the prompt card built from them, against
 * fake MusicBrainz and Wikipedia services, a temporary data folder and a clock that the tests
 * move. A name is folded to a key, which is looked for in memory, then in artistas.json, and last
 * at the two services. The tests tell these layers apart by counting requests, reading the file
 * directly and calling _olvidar_artistas to drop the memory. An empty object in the file means
 * that nothing was verified, while a failed MusicBrainz request leaves no entry.
 */
#include "announcer/artistas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "announcer/consulta.h"
#include "announcer/ficha.h"
#include "announcer/wikipedia.h"
#include "core/almacen.h"
#include "core/lectura.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/conduccion.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/musicbrainz_falso.h"
#include "tests/fakes/wikipedia_falsa.h"

namespace ondivox {
namespace {

using pruebas::MusicBrainzFalso;
using pruebas::RespuestaFalsa;
using pruebas::WikipediaFalsa;

const char* const EXTRACTO_MANA =
    "Maná es una banda mexicana de pop rock formada en 1986 en Guadalajara. Ha vendido más de 40 "
    "millones de discos.";

// The area's name, not the code MX, gives the country "Mexico", and 1986-01 gives the year "1986".
// The tags are out of order: by falling count, with ties left as listed, they give rock en español
// (4), pop rock (4) and latin pop (2), while mexican (1) is left out.
Json mana() {
    return {{"type", "Group"},
            {"name", "Maná"},
            {"sort-name", "Maná"},
            {"country", "MX"},
            {"area", {{"type", "Country"}, {"name", "Mexico"}}},
            {"life-span", {{"begin", "1986-01"}, {"ended", nullptr}}},
            {"aliases", {{{"name", "Mana"}, {"sort-name", "Mana"}, {"locale", nullptr}}}},
            {"tags",
             {{{"count", 2}, {"name", "latin pop"}},
              {{"count", 4}, {"name", "rock en español"}},
              {{"count", 1}, {"name", "mexican"}},
              {{"count", 4}, {"name", "pop rock"}}}}};
}

class Artistas : public ::testing::Test {
  protected:
    Artistas() { pruebas::EstadoLimpio::limpiar(); }
    // A lookup may sleep on the clock until its turn to ask comes, so it runs under conducir with
    // the test's clock; called bare, it would have nobody to move that clock.
    Json datos(const std::string& nombre) {
        return pruebas::conducir(tiempo.reloj, [&] { return datos_artista(nombre); });
    }
    std::pair<std::string, bool> ficha(const Json& p) {
        return pruebas::conducir(tiempo.reloj, [&] { return ficha_artista(p); });
    }
    Json en_disco() {
        auto v = analizar_json(pruebas::leer(almacen.raiz() / "artistas.json"));
        return v ? *v : Json();
    }

    pruebas::EstadoLimpio limpio;
    pruebas::AlmacenDePrueba almacen;
    TiempoDePrueba tiempo;
    MusicBrainzFalso mb;
    WikipediaFalsa wiki;
};

// The padded name is sent trimmed. One lookup costs one request to MusicBrainz and two to
// Wikipedia, a search and then the summary of the page found; asking again in other spellings must
// leave those counts at 1 and 2.
TEST_F(Artistas, DatosVerificadosSePidenUnaVezYQuedanEnMemoriaYEnDisco) {
    mb.agregar(mana());
    wiki.agregar("Maná", EXTRACTO_MANA);
    const Json esperado = {
        {"tipo", "grupo"},
        {"pais", "Mexico"},
        {"desde", "1986"},
        {"estilo", "rock en español, pop rock, latin pop"},
        {"wiki", "Maná es una banda mexicana de pop rock formada en 1986 en Guadalajara."}};
    EXPECT_EQ(datos("  Maná \t "), esperado);

    auto p = mb.peticiones();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].parametro("query"), "artist:\"Maná\"");
    EXPECT_EQ(p[0].parametro("fmt"), "json");
    EXPECT_EQ(p[0].parametro("limit"), "8");
    EXPECT_EQ(p[0].cabecera("User-Agent"), "Ondivox/1.0 (radio)");
    auto w = wiki.peticiones();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].parametro("srsearch"), "Maná música");
    EXPECT_EQ(w[0].parametro("srlimit"), "3");
    EXPECT_EQ(w[0].cabecera("User-Agent"), "Ondivox/1.0 (radio)");
    EXPECT_EQ(w[1].ruta, "/api/rest_v1/page/summary/Man%C3%A1");

    // One line, accents as they are.
    std::string bytes = pruebas::leer(almacen.raiz() / "artistas.json");
    EXPECT_NE(bytes.find("\"mana\": {\"tipo\": \"grupo\", \"pais\": \"Mexico\""), std::string::npos)
        << bytes;
    EXPECT_EQ(bytes.find('\n'), std::string::npos);

    // The same artist however written, from memory, then (as after a restart) from the file.
    EXPECT_EQ(datos("MANA"), esperado);
    _olvidar_artistas();
    EXPECT_EQ(datos("Maná"), esperado);
    EXPECT_EQ(mb.cuantas(), 1u);
    EXPECT_EQ(wiki.cuantas(), 2u);
}

// A second match takes facts away. The first two cases both lose the year, even the one whose
// entries agree on 1986; the country goes when the areas differ, Mexico against Argentina, and
// stays when both are Mexico. In the first case the type is that of the first entry: otro_pais is
// a Person, yet tipo is "grupo".
TEST_F(Artistas, SoloCoincidenciasSegurasDanDatos) {
    struct Caso {
        const char* que;
        std::vector<Json> entradas;
        const char* nombre;
        Json esperado;
    };
    Json otro_pais = mana();
    otro_pais["area"]["name"] = "Argentina";
    otro_pais["type"] = "Person";
    Json mismo_pais = mana();
    mismo_pais["life-span"]["begin"] = "1975";
    Json sin_area = mana();
    sin_area.erase("area");
    Json flojo = mana();
    flojo["score"] = 89;
    // Passes on name and score, but Character maps to no tipo and the entry has no area, dates or
    // tags, so the caller gets null.
    Json raro = {{"name", "Maná"}, {"type", "Character"}, {"score", 100}};
    const Caso casos[] = {
        {"two namesakes from different areas: no country, no year",
         {mana(), otro_pais},
         "Maná",
         {{"tipo", "grupo"}, {"estilo", "rock en español, pop rock, latin pop"}}},
        {"two matches from one area: the country, no year",
         {mana(), mismo_pais},
         "Maná",
         {{"tipo", "grupo"},
          {"pais", "Mexico"},
          {"estilo", "rock en español, pop rock, latin pop"}}},
        {"a match without area does not stop the other's",
         {sin_area, mana()},
         "Maná",
         {{"tipo", "grupo"}, {"estilo", "rock en español, pop rock, latin pop"}}},
        {"found through an alias",
         {mana()},
         "Mana",
         {{"tipo", "grupo"},
          {"pais", "Mexico"},
          {"desde", "1986"},
          {"estilo", "rock en español, pop rock, latin pop"}}},
        {"a score under 90 is no match", {flojo}, "Maná", nullptr},
        {"a name that only contains it is no match",
         {{{"name", "Maná y Amigos"}, {"type", "Group"}, {"area", {{"name", "Chile"}}}}},
         "Maná",
         nullptr},
        {"another type gives no tipo; nothing else known", {raro}, "Maná", nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        // The cases share the key "mana", so facts left by one would answer the next without a
        // request; hence the clean state, the removed file and a fake of its own.
        pruebas::EstadoLimpio::limpiar();
        std::filesystem::remove(almacen.raiz() / "artistas.json");
        MusicBrainzFalso propio;
        for (const auto& e : c.entradas) propio.agregar(e);
        EXPECT_EQ(datos(c.nombre), c.esperado);
    }
}

// Nothing found is an answer too: the caller gets null, but the file gets an empty object under
// the key. Once the memory is dropped, that object is read back and prevents a second request, so
// the count stays at 1.
TEST_F(Artistas, SinNadaVerificadoSeGuardaVacioYNoSePreguntaMas) {
    EXPECT_TRUE(datos("Los Desconocidos de Siempre").is_null());
    EXPECT_EQ(en_disco(), (Json{{"losdesconocidosdesiempre", Json::object()}}));
    _olvidar_artistas();
    EXPECT_TRUE(datos("Los Desconocidos de Siempre").is_null());
    EXPECT_EQ(mb.cuantas(), 1u);
}

TEST_F(Artistas, NombresSinClaveOBasuraNoSeBuscan) {
    for (const char* n :
         {"", "Unknown Artist", "<Various Artists>", "Кино", "周杰倫", "X", " ( ) "})
        EXPECT_TRUE(datos(n).is_null()) << n;
    EXPECT_EQ(mb.cuantas(), 0u);
    EXPECT_EQ(wiki.cuantas(), 0u);
    EXPECT_FALSE(std::filesystem::exists(almacen.raiz() / "artistas.json"));
}

// The failures share one name and nothing is forgotten between them, so the final lookup succeeds
// only if none of them was kept in memory or on disk. A stored empty entry would go on answering
// null.
TEST_F(Artistas, UnFalloDeMusicBrainzNoSeRecuerda) {
    mb.agregar(mana());
    const std::vector<std::pair<const char*, RespuestaFalsa>> fallos = {
        {"503 de ritmo", MusicBrainzFalso::limite_superado()},
        {"500", RespuestaFalsa::texto("Internal Server Error", 500)},
        {"JSON roto", MusicBrainzFalso::json_roto()},
        {"sin lista de artistas", RespuestaFalsa::json({{"error", "Invalid query"}})},
        {"corte", RespuestaFalsa::cortar()},
    };
    for (const auto& [que, r] : fallos) {
        SCOPED_TRACE(que);
        mb.encolar(MusicBrainzFalso::RUTA, r);
        EXPECT_TRUE(datos("Maná").is_null());
        EXPECT_FALSE(std::filesystem::exists(almacen.raiz() / "artistas.json"));
    }
    mb.servidor().rechazar();
    EXPECT_TRUE(datos("Maná").is_null());
    mb.servidor().reanudar();
    EXPECT_EQ(texto_de(datos("Maná"), "pais"), "Mexico");
    EXPECT_EQ(mb.rechazadas(), 0u);  // the engine itself never went too fast
}

TEST_F(Artistas, UnFalloDeWikipediaSoloDejaFueraLaFrase) {
    mb.agregar(mana());
    wiki.agregar("Maná", EXTRACTO_MANA);
    wiki.encolar(WikipediaFalsa::BUSQUEDA, RespuestaFalsa::texto("Service Unavailable", 503));
    Json d = datos("Maná");
    EXPECT_EQ(texto_de(d, "pais"), "Mexico");
    EXPECT_FALSE(d.contains("wiki"));
    EXPECT_FALSE(en_disco()["mana"].contains("wiki"));
    // Shows that the missing wiki belongs to a stored entry; with no entry for mana at all, the
    // check above would hold too.
    EXPECT_TRUE(en_disco()["mana"].contains("tipo"));
}

// First comes a file cut off in mid-object, which the new entry replaces. Then a file with a
// string in place of Juanes's facts, which leads to a request, and a valid empty object for mana,
// which does not: one request in each half makes 2. Storing Juanes keeps the mana entry.
TEST_F(Artistas, ArchivoRotoCuentaComoVacioYSeReemplaza) {
    pruebas::escribir(almacen.raiz() / "artistas.json", "{\"mana\": {\"tipo\": ");
    mb.agregar(mana());
    EXPECT_EQ(texto_de(datos("Maná"), "tipo"), "grupo");
    EXPECT_EQ(en_disco()["mana"]["tipo"], "grupo");
    // An entry of the wrong shape is looked up again, not taken.
    pruebas::escribir(almacen.raiz() / "artistas.json", R"({"juanes": "sí", "mana": {}})");
    // Memory still holds the facts from the first half; unless dropped, they would hide the file
    // just written.
    _olvidar_artistas();
    EXPECT_TRUE(datos("Maná").is_null());
    mb.agregar({{"name", "Juanes"}, {"type", "Person"}, {"area", {{"name", "Colombia"}}}});
    EXPECT_EQ(texto_de(datos("Juanes"), "pais"), "Colombia");
    EXPECT_EQ(mb.cuantas(), 2u);
    EXPECT_TRUE(en_disco()["mana"].empty());
}

// The threads call datos_artista directly instead of going through datos, because here the test
// itself moves the one clock that the three of them wait on.
TEST_F(Artistas, MusicBrainzRecibeUnaPeticionPorSegundoDesdeVariosHilos) {
    for (const char* n : {"Maná", "Juanes", "Shakira"})
        mb.agregar({{"name", n}, {"type", "Person"}, {"area", {{"name", "Colombia"}}}});
    std::atomic<int> hechos{0};
    std::vector<Json> r(3);
    std::vector<std::thread> hilos;
    const char* nombres[] = {"Maná", "Juanes", "Shakira"};
    for (int i = 0; i < 3; ++i)
        hilos.emplace_back([&, i] {
            r[i] = datos_artista(nombres[i]);
            ++hechos;
        });
    // The clock moves only while every thread still at work sleeps, as the real one would while
    // they wait for their turns; a request in flight holds it.
    while (hechos < 3) {
        // A finished thread no longer sleeps, so the number to wait for shrinks: with one done,
        // two sleepers are enough to move the clock.
        size_t vivos = 3 - static_cast<size_t>(hechos.load());
        if (tiempo.reloj.dormidos() == vivos)
            tiempo.reloj.avanzar_al_proximo();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& h : hilos) h.join();

    for (const auto& d : r) EXPECT_EQ(texto_de(d, "tipo"), "solista");
    auto t = mb.llegadas();
    ASSERT_EQ(t.size(), 3u);
    std::sort(t.begin(), t.end());
    EXPECT_GE(t[1] - t[0], 1.0);
    EXPECT_GE(t[2] - t[1], 1.0);
    // Two gaps of at least a second make 2.0 the shortest span, which leaves half a second of
    // slack: arrivals at 0, 1.1 and 2.2 pass, while 0, 1 and 2.6 do not.
    EXPECT_LT(t[2] - t[0], 2.5);  // the turns are not wasted either
    EXPECT_EQ(mb.rechazadas(), 0u);
    // The fake does refuse a client that does not keep to the pace.
    EXPECT_FALSE(consultar_json(mb.url() + "/ws/2/artist/?query=x&fmt=json", true));
    EXPECT_EQ(mb.rechazadas(), 1u);
}

struct CasoWiki {
    const char* que;
    std::vector<std::array<const char*, 3>> paginas;  // title, extract, type
    const char* nombre;
    const char* frase;
};

// A page counts when its folded title is the name, its type is standard and its text speaks of
// music. Juanes Pérez is a singer too, but under another name, so the third page supplies the
// sentence. Tiesto finds Tiësto because the accent is folded away.
TEST_F(Artistas, FraseDeWikipediaSoloDeUnaPaginaDelMusico) {
    const std::string largo(300, 'a');
    // 15 characters and 300 more make 315 without a full stop, which is over the limit of 260; the
    // word cantante makes it a musician's page. The cases point into this string, so it must
    // outlive them.
    const std::string cantante_largo = "Es un cantante " + largo;
    const CasoWiki casos[] = {
        {"a namesake's page and a disambiguation are passed over",
         {{"Juanes (desambiguación)", "Juanes puede referirse a varios músicos.", "disambiguation"},
          {"Juanes Pérez", "Juanes Pérez es un cantante de Cali.", "standard"},
          {"Juanes",
           "Juan Esteban Aristizábal, conocido como Juanes, es un cantante colombiano. "
           "Nació en Medellín.",
           "standard"}},
         "Juanes",
         "Juan Esteban Aristizábal, conocido como Juanes, es un cantante colombiano."},
        {"a page that is not about music gives nothing",
         {{"Mercurio", "Mercurio es el planeta más cercano al Sol.", "standard"}},
         "Mercurio",
         ""},
        {"DJ and plurals count as music words",
         {{"Tiësto", "Tiësto es un DJ neerlandés.", "standard"}},
         "Tiesto",
         "Tiësto es un DJ neerlandés."},
        {"the sentence is cut to 260 characters",
         {{"Largo", cantante_largo.c_str(), "standard"}},
         "Largo",
         ""},
        {"no-extract pages give nothing",
         {{"Kali", "Kali es una cantante.", "no-extract"}},
         "Kali",
         ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        WikipediaFalsa w;
        for (const auto& p : c.paginas) w.agregar(p[0], p[1], p[2]);
        std::string f = _wiki_artista(c.nombre);
        // The long case is recognised by the 260 in its description; rewording that text would
        // compare the result with the empty frase instead.
        if (std::string(c.que).find("260") != std::string::npos)
            EXPECT_EQ(f, cortar(cantante_largo, 260));
        else
            EXPECT_EQ(f, c.frase);
    }
}

// Either request may fail, the summary or the search, and the result is an empty string. The third
// call for the same name succeeds, so the failures were not remembered.
TEST_F(Artistas, FraseDeWikipediaFallaSinError) {
    wiki.agregar("Juanes", "Juanes es un cantante colombiano.");
    wiki.encolar(WikipediaFalsa::RESUMEN, RespuestaFalsa::texto("<html>", 502, "text/html"));
    EXPECT_EQ(_wiki_artista("Juanes"), "");
    wiki.encolar(WikipediaFalsa::BUSQUEDA, WikipediaFalsa::json_roto());
    EXPECT_EQ(_wiki_artista("Juanes"), "");
    EXPECT_EQ(_wiki_artista("Juanes"), "Juanes es un cantante colombiano.");
    EXPECT_EQ(ruta_resumen_wiki("Los Ángeles Azules"), "Los_%C3%81ngeles_Azules");
    EXPECT_EQ(ruta_resumen_wiki("AC/DC (banda)"), "AC/DC_%28banda%29");
}

// Cards from facts already in the file: no request at all.
TEST_F(Artistas, FichasDelArtista) {
    // The empty objects matter: nadie and rayandoelsol count as looked up without result. If they
    // were absent, those names would be asked for and the request count at the end would not be
    // zero.
    pruebas::escribir(almacen.raiz() / "artistas.json",
                      texto_json({
                          {"mana",
                           {{"tipo", "grupo"},
                            {"pais", "Mexico"},
                            {"desde", "1986"},
                            {"estilo", "pop rock"},
                            {"wiki", "Maná es una banda mexicana."}}},
                          {"kali", {{"wiki", "Kali es una cantante."}}},
                          {"juanes", {{"tipo", "solista"}}},
                          {"solotipo", {{"tipo", "grupo"}}},
                          {"nadie", Json::object()},
                          {"rayandoelsol", Json::object()},
                      }));
    struct Caso {
        const char* artista;
        const char* titulo;
        std::string ficha;
        bool cambiado;
    };
    const std::string usa = " Usa solo estos datos del artista; no inventes otros. ";
    const std::string sin_datos =
        "No hay datos verificados del artista: no digas su país, nacionalidad ni historia; solo "
        "nombra canción y artista. ";
    const std::string sin_artista =
        "Esta canción no tiene artista conocido: no nombres a ningún artista ni grupo, solo el "
        "título. ";
    const std::string todo =
        "Datos verificados de Maná: grupo, de Mexico (dilo en español), desde "
        "1986, estilo: pop rock. Maná es una banda mexicana." +
        usa;
    // cambiado is true when artist and title were exchanged: Rayando el sol has no facts as an
    // artist but its title Maná does, so the card is Maná's. SoloTipo as a title is not enough,
    // since it has a tipo and nothing more, and an empty artist is not replaced by the title even
    // when that is a known name.
    const Caso casos[] = {
        {" Maná ", "Rayando el sol", todo, false},
        {"Kali", "Lluvia", "Datos verificados de Kali: . Kali es una cantante." + usa, false},
        {"Juanes", "", "Datos verificados de Juanes: solista. " + usa, false},
        {"Rayando el sol", "Maná", todo, true},
        {"Nadie", "SoloTipo", sin_datos, false},
        {"Nadie", "", sin_datos, false},
        {"", "Maná", sin_artista, false},
        {"  ", "", sin_artista, false},
    };
    for (const auto& c : casos) {
        auto [f, cambiado] = ficha({{"artista", c.artista}, {"titulo", c.titulo}});
        EXPECT_EQ(f, c.ficha) << c.artista << " / " << c.titulo;
        EXPECT_EQ(cambiado, c.cambiado) << c.artista << " / " << c.titulo;
    }
    EXPECT_EQ(mb.cuantas() + wiki.cuantas(), 0u);
}

}  // namespace
}  // namespace ondivox
