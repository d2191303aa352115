/*
 * Checks how a time becomes a spoken sentence, from the bare base form to the phrasings that carry
 * the station's name. The base form is compared with a table for the whole day, while the
 * phrasings are drawn at random, so those tests collect many draws and look at the set or the
 * order obtained. HORA_USADAS is the shared record of recent choices that keeps phrasings from
 * coming back too soon; it must be emptied and the generator seeded before a sequence of draws for
 * the result to be repeatable. Greetings depend on the virtual clock, not on the time being
 * announced.
 */
#include "hora/texto_hora.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "core/almacen.h"
#include "core/azar.h"
#include "core/configuracion.h"
#include "core/tiempo.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/hora_estacion.h"

namespace ondivox {
namespace {

// The table of every minute of the day, written by tools/generar-horas.py from the rules of
// Spanish counting, apart from the engine.
TEST(FraseBase, CadaMinutoDelDiaComoEnLaTablaIndependiente) {
    std::ifstream f(pruebas::carpeta_fuentes() / "tests/hora/horas_base.txt");
    ASSERT_TRUE(f.is_open());
    // Kept to show at the end that sentences without a station name leave the record of used
    // phrasings alone.
    const auto antes = HORA_USADAS.copia();
    std::string linea;
    int filas = 0;
    while (std::getline(f, linea)) {
        // Fixed columns: hour in 0 and 1, minute in 3 and 4, sentence from 6 on, with one
        // separator character after each number.
        int hh = std::stoi(linea.substr(0, 2)), mm = std::stoi(linea.substr(3, 2));
        std::string esperada = linea.substr(6);
        EXPECT_EQ(frase_base(hh, mm), esperada) << linea.substr(0, 5);
        // Without a station name the sentence is just the base, with or without variation.
        Momento dt = Momento::de(2025, 3, 14, hh, mm, 42);
        // The 42 seconds must not round the minute up.
        EXPECT_EQ(texto_hora(dt, "", true, CFG_DEF), esperada + ".");
        EXPECT_EQ(texto_hora(dt, "", false, CFG_DEF), esperada + ".");
        ++filas;
    }
    // 24 × 60 rows: a table cut short would otherwise pass unnoticed.
    EXPECT_EQ(filas, 1440);
    EXPECT_EQ(HORA_USADAS.copia(), antes);
}

// One gives "un" because the word goes before the noun. Zero is out of range since a whole hour is
// said with "en punto", not with a number of minutes.
TEST(MinutosPalabras, SoloDeUnoACincuentaYNueve) {
    EXPECT_EQ(minutos_palabras(1), "un");
    EXPECT_EQ(minutos_palabras(59), "cincuenta y nueve");
    EXPECT_THROW(minutos_palabras(0), std::out_of_range);
    EXPECT_THROW(minutos_palabras(60), std::out_of_range);
}

// Each test starts at 15:00 with an empty record and the same seed, so its draws do not depend on
// the tests run before it.
class FraseHora : public ::testing::Test {
  protected:
    void SetUp() override {
        // The afternoon is what puts "Buenas tardes" and "esta tarde" in the expected phrasings,
        // although they announce 08:15.
        pruebas::ir_a_la_hora(t_.reloj, 15, 0);
        // Only the record handed in counts: a phrase with Cuenca read the file.
        guardar_json("config", {{"ciudad", "Cuenca"}});
        HORA_USADAS.poner({});
        sembrar_azar(7);
    }
    // Every text that many draws give.
    std::set<std::string> textos(const Momento& dt, bool variar, int veces = 400) {
        // The set drops repeats, so it shows which phrasings can appear, not how often. With
        // fourteen of them, 400 draws give each about 28 on average, enough for the rare ones to
        // turn up.
        std::set<std::string> r;
        for (int i = 0; i < veces; ++i) r.insert(texto_hora(dt, "Radio Sol", variar, conf_));
        return r;
    }

    // The spaces around the city are deliberate: the expected sentences have it trimmed.
    Json conf_ = {{"ciudad", " Quito "}};
    pruebas::AlmacenDePrueba almacen_;
    TiempoDePrueba t_;
};

// 08:15 written in the afternoon, by position.
const std::vector<std::string> FRASEOS_0815 = {
    "Son las ocho horas quince minutos en Radio Sol.",
    "En Radio Sol, son las ocho horas quince minutos.",
    "Son las ocho horas quince minutos. Estás escuchando Radio Sol.",
    "La hora exacta: ocho horas quince minutos. Esto es Radio Sol.",
    "Te damos la hora: son las ocho horas quince minutos, aquí en Radio Sol.",
    "Marcamos las ocho horas quince minutos en Radio Sol.",
    "Ocho horas quince minutos en el reloj de Radio Sol.",
    "Buenas tardes. Son las ocho horas quince minutos, y seguimos en Radio Sol.",
    "Son las ocho horas quince minutos. Gracias por acompañarnos esta tarde en Radio Sol.",
    "Atento a la hora: son las ocho horas quince minutos. Radio Sol, siempre contigo.",
    "Radio Sol te da la hora: son las ocho horas quince minutos.",
    "Mira el reloj: son las ocho horas quince minutos. Seguimos con más música en Radio Sol.",
    "En Quito, son las ocho horas quince minutos. Estás en Radio Sol.",
    "Son las ocho horas quince minutos en Quito, y esto es Radio Sol.",
};

// At 08:15:59 the sentence still says fifteen minutes. Without variation the draw is limited to
// the first three phrasings and is not recorded, so the record stays empty.
TEST_F(FraseHora, LosCatorceFraseosYLosTresFijos) {
    Momento dt = Momento::de(2025, 3, 14, 8, 15, 59);
    EXPECT_EQ(textos(dt, true), std::set<std::string>(FRASEOS_0815.begin(), FRASEOS_0815.end()));

    HORA_USADAS.poner({});
    EXPECT_EQ(textos(dt, false, 200),
              (std::set<std::string>{FRASEOS_0815[0], FRASEOS_0815[1], FRASEOS_0815[2]}));
    EXPECT_TRUE(HORA_USADAS.copia().empty());
}

// Measures the shortest distance between two uses of the same phrasing. One drawn at position 10
// is blocked from 11 to 16 and can return at 17, a distance of seven.
TEST_F(FraseHora, NingunFraseoSeRepiteEnSieteSeguidos) {
    std::map<std::string, size_t> posicion;
    for (size_t i = 0; i < FRASEOS_0815.size(); ++i) posicion[FRASEOS_0815[i]] = i;
    Momento dt = Momento::de(2025, 3, 14, 8, 15);
    for (std::uint64_t semilla : {1u, 2u, 3u}) {
        sembrar_azar(semilla);
        HORA_USADAS.poner({});
        std::vector<size_t> elegidas;
        std::map<size_t, size_t> ultima;
        // Larger than any distance possible in 1000 draws, so the first repeat replaces it.
        size_t menor = 1000;
        for (size_t i = 0; i < 1000; ++i) {
            std::string t = texto_hora(dt, "Radio Sol", true, conf_);
            // Stops on an unknown text, which the map's operator[] would otherwise insert silently
            // as position 0.
            ASSERT_TRUE(posicion.count(t)) << t;
            size_t p = posicion[t];
            if (ultima.count(p)) menor = std::min(menor, i - ultima[p]);
            ultima[p] = i;
        }
        // Seven apart at least, and exactly seven sometimes: only six entries block.
        EXPECT_EQ(menor, 7u) << semilla;
        // The record keeps twelve entries, more than the six that block.
        EXPECT_EQ(HORA_USADAS.copia().size(), 12u);
    }
}

// One o'clock is singular and needs its article, so the phrasings cannot simply put "las" before
// the hour. Counting from zero, position five leaves out the minutes and position six begins with
// the article.
TEST_F(FraseHora, ALaUnaSinMinutosEnPosicionCincoYConArticuloEnLaSeis) {
    std::set<std::string> vistas = textos(Momento::de(2025, 3, 14, 1, 5), true);
    EXPECT_TRUE(vistas.count("Marcamos la una en Radio Sol."));
    EXPECT_TRUE(vistas.count("La una hora cinco minutos en el reloj de Radio Sol."));
    EXPECT_TRUE(vistas.count("La hora exacta: la una hora cinco minutos. Esto es Radio Sol."));
    EXPECT_TRUE(vistas.count("En Radio Sol, es la una hora cinco minutos."));
    EXPECT_EQ(vistas.size(), 14u);
    for (const auto& t : vistas) EXPECT_EQ(t.find("las la"), std::string::npos) << t;
}

// A city of nothing but spaces counts as none. The two phrasings that name it are replaced, not
// removed, so there are still fourteen.
TEST_F(FraseHora, SinCiudadLasPosicionesDoceYTrece) {
    conf_ = {{"ciudad", "   "}};
    std::set<std::string> vistas = textos(Momento::de(2025, 3, 14, 8, 15), true);
    EXPECT_TRUE(
        vistas.count("Para todos los que nos escuchan, son las ocho horas quince minutos."));
    EXPECT_TRUE(vistas.count("Son las ocho horas quince minutos. Te acompaña Radio Sol."));
    EXPECT_EQ(vistas.size(), 14u);
    for (const auto& t : vistas) EXPECT_EQ(t.find("Quito"), std::string::npos) << t;
}

// An announcement for 12:00 written at 11:59:35 still says good morning, and one for 00:00 written
// at 23:59:35 says good night.
TEST_F(FraseHora, ElSaludoEsDelMomentoEnQueSeEscribe) {
    pruebas::ir_a_la_hora(t_.reloj, 11, 59, 35);
    std::set<std::string> vistas = textos(Momento::de(2025, 3, 14, 12, 0), true);
    EXPECT_TRUE(vistas.count("Buenos días. Son las doce horas en punto, y seguimos en Radio Sol."));
    EXPECT_TRUE(vistas.count(
        "Son las doce horas en punto. Gracias por acompañarnos esta mañana en Radio Sol."));
    pruebas::ir_a_la_hora(t_.reloj, 23, 59, 35);
    vistas = textos(Momento::de(2025, 3, 14, 0, 0), true);
    EXPECT_TRUE(
        vistas.count("Buenas noches. Son las cero horas en punto, y seguimos en Radio Sol."));
}

// Choosing a phrasing and recording it must be one step across threads. If they were separate, two
// threads could read the same record and pick the same phrasing.
TEST_F(FraseHora, VariosHilosRespetanLaMismaHistoria) {
    std::vector<std::thread> hilos;
    for (int h = 0; h < 6; ++h)
        hilos.emplace_back([this] {
            for (int i = 0; i < 150; ++i)
                frase_hora("Son las ocho horas en punto", "Radio Sol", conf_);
        });
    for (auto& h : hilos) h.join();
    auto usadas = HORA_USADAS.copia();
    ASSERT_EQ(usadas.size(), 12u);
    // Compares each entry with the six after it, the span in which a repeat is forbidden.
    for (size_t i = 0; i < usadas.size(); ++i)
        for (size_t j = i + 1; j < usadas.size() && j < i + 7; ++j) EXPECT_NE(usadas[i], usadas[j]);
}

}  // namespace
}  // namespace ondivox
