/*
 * Checks how a song title that holds its artist is split in two with the help of a Deezer search,
 * answered here by a local fake. A title is first reduced to a key; a known key is answered from
 * memory or from separados.json, and any other goes to the search. Answers are remembered even
 * when no split was found, but failures are not. The tests count the requests that reach the fake
 * to tell a remembered answer from a new search.
 */
#include "announcer/separar.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/almacen.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/deezer_falso.h"
#include "tests/fakes/estado_limpio.h"

namespace ondivox {
namespace {

using pruebas::DeezerFalso;
using pruebas::RespuestaFalsa;

// Gives each test a temporary store and a fake Deezer of its own. The constructor's body runs
// after its members are built, so the shared state is cleared once more with both in place.
class Separar : public ::testing::Test {
  protected:
    Separar() { pruebas::EstadoLimpio::limpiar(); }
    // Reads the file itself rather than asking the code under test, and gives null when its
    // content does not parse.
    Json en_disco() {
        auto v = analizar_json(pruebas::leer(almacen.raiz() / "separados.json"));
        return v ? *v : Json();
    }
    pruebas::EstadoLimpio limpio;
    pruebas::AlmacenDePrueba almacen;
    DeezerFalso deezer;
};

// The pair comes from a search result whose artist appears in the title, in either order and
// whatever the case or accents. When the song's title is found literally, the spelling of the
// input is kept: "LUNA LLENA, los primos." gives "LUNA LLENA" but the artist as Deezer writes it.
TEST_F(Separar, ArtistaDentroDelTitulo) {
    struct Caso {
        const char* titulo;
        Separado esperado;
    };
    deezer.agregar("Los Primos", "Luna Llena");
    deezer.agregar("Maná", "Rayando el sol");
    deezer.agregar("Yo", "Te Quiero");
    deezer.agregar("Grupo Niche", "Cali Pachanguero");
    deezer.agregar("Grupo Niche", "Una Aventura");
    const Caso casos[] = {
        {"Los Primos - Luna Llena", {"Los Primos", "Luna Llena"}},
        // Not literally in the title: Deezer's title is used.
        {"Mana - Rayando el sol", {"Maná", "Rayando el sol"}},
        {"LUNA LLENA, los primos.", {"Los Primos", "LUNA LLENA"}},
        {"Grupo Niche_Una Aventura", {"Grupo Niche", "Una Aventura"}},
        // No artist of three or more letters, or no title beside the artist: no split.
        {"Yo Te Quiero", {"", "Yo Te Quiero"}},
        {"Luna Llena", {"", "Luna Llena"}},
        {"Los Primos", {"", "Los Primos"}},
    };
    for (const auto& c : casos) EXPECT_EQ(_separar_artista(c.titulo), c.esperado) << c.titulo;
    auto p = deezer.peticiones();
    // One request for each title, those that end without a split included.
    ASSERT_EQ(p.size(), std::size(casos));
    EXPECT_EQ(p[0].parametro("q"), "Los Primos - Luna Llena");
    EXPECT_EQ(p[0].parametro("limit"), "10");
    // The search must not carry the program's name in its User-Agent.
    EXPECT_EQ(p[0].cabecera("User-Agent").find("Ondivox"), std::string::npos);
}

TEST_F(Separar, CadaTituloSeBuscaUnaVezYQuedaEnDisco) {
    deezer.agregar("Los Primos", "Luna Llena");
    EXPECT_EQ(_separar_artista("Los Primos - Luna Llena"), Separado("Los Primos", "Luna Llena"));
    EXPECT_EQ(_separar_artista("Sin Pareja"), Separado("", "Sin Pareja"));
    // The key is the title in lower case without spaces or punctuation. A title without a split is
    // stored too, with an empty artist, so that it is not searched again.
    EXPECT_EQ(en_disco(), (Json{{"losprimoslunallena", {"Los Primos", "Luna Llena"}},
                                {"sinpareja", {"", "Sin Pareja"}}}));
    // Different case and spacing reduce to the same key, so this is answered without a request.
    EXPECT_EQ(_separar_artista("los primos  -  luna llena"), Separado("Los Primos", "Luna Llena"));
    // Empties the memory, so the next two answers can only come from the file.
    _olvidar_separados();
    EXPECT_EQ(_separar_artista("Los Primos - Luna Llena"), Separado("Los Primos", "Luna Llena"));
    EXPECT_EQ(_separar_artista("Sin Pareja"), Separado("", "Sin Pareja"));
    // Five calls, two different keys, two searches.
    EXPECT_EQ(deezer.cuantas(), 2u);
}

// These titles have no characters that the key keeps, so they would all share an empty key. They
// come back whole, without a search.
TEST_F(Separar, TitulosSinClaveNoSeBuscan) {
    for (const char* t : {"", "Кино - Группа крови", "周杰倫 - 晴天", " - "})
        EXPECT_EQ(_separar_artista(t), Separado("", t)) << t;
    EXPECT_EQ(deezer.cuantas(), 0u);
}

TEST_F(Separar, UnFalloDeDeezerNoSeRecuerda) {
    deezer.agregar("Los Primos", "Luna Llena");
    const std::vector<std::pair<const char*, RespuestaFalsa>> fallos = {
        {"cuota agotada", DeezerFalso::cuota_agotada()},
        {"JSON roto", DeezerFalso::json_roto()},
        {"503", RespuestaFalsa::texto("", 503)},
        {"corte", RespuestaFalsa::cortar()},
    };
    for (const auto& [que, r] : fallos) {
        // The queued reply is used once; the search after it gets the fake's normal answer.
        deezer.encolar(DeezerFalso::RUTA, r);
        EXPECT_EQ(_separar_artista("Los Primos - Luna Llena"),
                  Separado("", "Los Primos - Luna Llena"))
            << que;
        // Had a failure been written down, the title would stay unsplit in later runs.
        EXPECT_FALSE(std::filesystem::exists(almacen.raiz() / "separados.json")) << que;
    }
    // The same title is searched again and now splits, which shows that none of the four failures
    // stayed in memory either.
    EXPECT_EQ(_separar_artista("Los Primos - Luna Llena"), Separado("Los Primos", "Luna Llena"));
}

// The fake holds its reply for 9 seconds, so an elapsed time under 8 proves the search gave up by
// itself. The lower bound rules out an immediate failure passing for the timeout.
TEST_F(Separar, UnDeezerQueNoContestaSeDejaALosSeisSegundos) {
    deezer.encolar(DeezerFalso::RUTA,
                   RespuestaFalsa::json({{"data", Json::array()}}).con_demora(9));
    auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(_separar_artista("Los Primos - Luna Llena"), Separado("", "Los Primos - Luna Llena"));
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    EXPECT_GE(s, 5.5);
    EXPECT_LT(s, 8.0);
}

TEST_F(Separar, ArchivoRotoOEntradaRaraSeReemplaza) {
    deezer.agregar("Los Primos", "Luna Llena");
    // The first entry has one element instead of two and counts as not known; the valid neighbour
    // must survive when the file is rewritten.
    pruebas::escribir(almacen.raiz() / "separados.json",
                      R"({"losprimoslunallena": ["Los Primos"], "otro": ["A", "B"]})");
    EXPECT_EQ(_separar_artista("Los Primos - Luna Llena"), Separado("Los Primos", "Luna Llena"));
    EXPECT_EQ(en_disco()["losprimoslunallena"], (Json{"Los Primos", "Luna Llena"}));
    EXPECT_EQ(en_disco()["otro"], (Json{"A", "B"}));
    pruebas::escribir(almacen.raiz() / "separados.json", "[1, 2");
    // Without this the answer would come from memory and the broken file would not be read.
    _olvidar_separados();
    EXPECT_EQ(_separar_artista("Los Primos - Luna Llena"), Separado("Los Primos", "Luna Llena"));
    // Nothing can be recovered from a file that does not parse, so it is started again with just
    // the new entry and "otro" is gone.
    EXPECT_EQ(en_disco(), (Json{{"losprimoslunallena", {"Los Primos", "Luna Llena"}}}));
}

}  // namespace
}  // namespace ondivox
