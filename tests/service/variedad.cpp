/*
 * Checks the note that variedad writes to keep new texts from sounding like recent ones. It may
 * name overused words, quote earlier openings and, for a presentation, suggest an angle to begin
 * from. Its sources are the recent texts in AUTO and, when those are few, the stored history, so
 * each test fills them before calling. Word sentences come first in the note, then openings, which
 * is why several tests cut the result at " No empieces". The angle is drawn at random, so those
 * tests repeat the call and compare the set of results.
 */
#include "service/variedad.h"

#include <gtest/gtest.h>

#include <set>

#include "core/almacen.h"
#include "core/azar.h"
#include "core/registros.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/estado_limpio.h"

namespace ondivox {
namespace {

class Variedad : public ::testing::Test {
  protected:
    // A fixed seed makes the loops of 300 draws give the same results on each run, so they cannot
    // fail by chance.
    Variedad() { sembrar_azar(7); }
    // The announcer's recent texts, newest first.
    void recientes(const std::vector<std::string>& textos) {
        AUTO.con([&](EstadoAuto& a) {
            a.textos = Json::array();
            for (const auto& t : textos)
                a.textos.push_back({{"hora", "10:00"}, {"texto", t}, {"pista", ""}});
        });
    }
    Json conf = {{"emisora", "Radio Fiesta"}};
    pruebas::EstadoLimpio limpio;
    pruebas::AlmacenDePrueba almacen;
};

// Starts with a space because the note is appended directly to the instructions.
const std::string PALABRAS = " Palabras que ya repetiste mucho y NO debes usar ahora: ";

TEST_F(Variedad, SinTextosSoloSePideVariarLaEntrada) {
    EXPECT_EQ(variedad(conf, "identificacion", "", ""), "");
    std::set<std::string> vistos;
    for (int i = 0; i < 300; ++i) {
        std::string n = variedad(conf, "presentar", "", "");
        const std::string inicio = " Varía la forma de empezar: ";
        ASSERT_EQ(n.rfind(inicio, 0), 0u) << n;
        ASSERT_EQ(n.back(), '.');
        // Keeps only the angle, without the fixed opening and the final full stop, so it can be
        // compared with ANGULOS.
        vistos.insert(n.substr(inicio.size(), n.size() - inicio.size() - 1));
    }
    // The first angle is left out: it draws on facts about the song and has a wording of its own,
    // " Esta vez ", which the last test covers.
    EXPECT_EQ(vistos, std::set<std::string>(ANGULOS.begin() + 1, ANGULOS.end()));
}

TEST_F(Variedad, UnaPalabraGastadaDebeRepetirseEnUnCuartoDeLosTextos) {
    struct Caso {
        size_t textos, con_la_palabra;
        bool dicha;
    };
    // The cases fit a threshold of a quarter of the texts in whole division, but never under two:
    // 12 texts need 3, 11 need 2, and 6 would give 1 but still need 2. A single text cannot repeat
    // itself.
    for (auto c : {Caso{12, 3, true}, Caso{12, 2, false}, Caso{6, 2, true}, Caso{11, 2, true},
                   Caso{6, 1, false}, Caso{1, 1, false}}) {
        std::vector<std::string> t;
        // The filler has only words under four letters, so it adds to the number of texts without
        // adding candidates.
        for (size_t i = 0; i < c.textos; ++i)
            t.push_back(i < c.con_la_palabra ? "Texto número con alegría"
                                             : "Y sol " + std::to_string(i));
        recientes(t);
        std::string n = variedad(conf, "identificacion", "", "");
        EXPECT_EQ(n.find(PALABRAS + "texto, número, alegría."), c.dicha ? 0u : std::string::npos)
            << c.textos << " textos, " << c.con_la_palabra << ": " << n;
    }
}

TEST_F(Variedad, SoloCuentanLasDoceEntradasMasNuevas) {
    // An empty text among the twelve newest leaves eleven texts, not twelve: the thirteenth
    // entry is not looked at, and two texts are enough.
    std::vector<std::string> t = {"", "Gato pardo", "Gato negro"};
    // Ten fillers bring the list to thirteen entries. Eleven usable texts need 2 repeats and
    // "gato" has them; counting twelve would need 3 and report nothing.
    for (int i = 3; i < 13; ++i) t.push_back("Y sol " + std::to_string(i));
    recientes(t);
    EXPECT_EQ(variedad(conf, "identificacion", "", "").rfind(PALABRAS + "gato.", 0), 0u);
}

TEST_F(Variedad, PalabrasPropiasComunesYCortasNoSeReportan) {
    // The station, the artists and titles, common words and words under four letters.
    recientes({"Fiesta Shakira canción sol después bailando",
               "fiesta SHAKIRA Canción sol después bailando"});
    // "Fiesta" comes from the station's name and "Shakira" from the title passed here, both
    // matched whatever their case. "Sol" is too short and the other two are common words, which
    // leaves only "bailando".
    std::string n = variedad(conf, "identificacion", "", "Shakira Hips Don't Lie");
    EXPECT_EQ(n.substr(0, n.find(" No empieces")), PALABRAS + "bailando.");
}

TEST_F(Variedad, PalabrasPorFrecuenciaComoMuchoDiez) {
    std::vector<std::string> t = {"uno1 alfa beta gama delta", "alfa beta gama delta epsilon",
                                  "beta gama delta epsilon zeta eta1 theta iota kappa lambda mu12",
                                  "gama zeta theta iota kappa lambda omega"};
    t.push_back("delta epsilon zeta theta iota kappa lambda omega sigma");
    t.push_back("sigma omega");
    recientes(t);
    std::string n = variedad(conf, "identificacion", "", "");
    // Gama and delta are in four texts and lead; the eight words in three texts follow, and ties
    // keep the order of first appearance. Alfa and sigma, with two, would pass the threshold but
    // fall outside the limit of ten.
    EXPECT_EQ(n.substr(0, n.find(" No empieces")),
              PALABRAS + "gama, delta, beta, epsilon, zeta, theta, iota, kappa, lambda, omega.");
}

TEST_F(Variedad, AperturasDeLosTextosAnteriores) {
    // An opening is the first three words without punctuation, so the comma after "tal" is not
    // quoted.
    recientes({"Hola qué tal, amigos", "Y ahora llega lo mejor"});
    EXPECT_EQ(variedad(conf, "identificacion", "", ""),
              " No empieces como en las anteriores («Hola qué tal…» / «Y ahora llega…»): usa otra "
              "estructura de frase.");
    // Repeated openings once, whatever their case; only the first four of the eight newest.
    recientes({"Hola qué tal amigos", "HOLA QUÉ TAL gente", "Uno dos tres", "¡Dos!", "Tres y",
               "Cuatro cinco seis", "Siete", "Ocho", "Nueve fuera"});
    std::string n = variedad(conf, "identificacion", "", "");
    EXPECT_NE(n.find("(«Hola qué tal…» / «Uno dos tres…» / «Dos…» / «Tres y…»)"), std::string::npos)
        << n;
}

TEST_F(Variedad, SinTextosPropiosSeMiraElHistorial) {
    std::string largo = "Suena ahora en la radio una canción preciosa para todos ustedes";
    // The first entry is skipped as failed, the second for its leading parenthesis and the third
    // as too short. An entry without the ok field counts as good. The two that remain are quoted
    // in stored order.
    guardar_json(
        "historial",
        Json::array(
            {{{"texto", "Falló esta presentación tan larga de cuarenta letras"}, {"ok", false}},
             {{"texto", "(Presentación) con paréntesis delante y bien larga"}, {"ok", true}},
             {{"texto", "Corta pero bien"}, {"ok", true}},
             {{"texto", "Sin campo ok pero con más de cuarenta caracteres"}},
             {{"texto", largo}, {"ok", true}}}));
    std::string n = variedad(conf, "identificacion", "", "");
    EXPECT_EQ(n,
              " No empieces como en las anteriores («Sin campo ok…» / «Suena ahora en…»): usa otra "
              "estructura de frase.");
    // Six texts of its own are enough: the history is not read.
    recientes({"Uno a", "Dos b", "Tres c", "Cuatro d", "Cinco e", "Seis f"});
    EXPECT_EQ(variedad(conf, "identificacion", "", "").find("Sin campo"), std::string::npos);
}

TEST_F(Variedad, SinDatosNoSeSugiereElAnguloDelDato) {
    // One text has no repeated words, so the note begins with the angle and its first bytes are
    // enough to tell angles apart.
    recientes({"Hola amigos"});
    std::set<std::string> con, sin;
    for (int i = 0; i < 300; ++i) {
        con.insert(variedad(conf, "presentar", "", "").substr(0, 40));
        // Asking for no facts in the instructions must remove the angle that relies on them and
        // leave the others.
        sin.insert(variedad(conf, "presentar", "Presenta. No incluyas datos ni historia.", "")
                       .substr(0, 40));
    }
    // The 40 bytes kept are the 10 of " Esta vez " and 30 of the angle, which is why the angle is
    // cut to 30 here.
    EXPECT_TRUE(con.count(" Esta vez " + ANGULOS[0].substr(0, 30)));
    EXPECT_FALSE(sin.count(" Esta vez " + ANGULOS[0].substr(0, 30)));
    // Ten different beginnings with the facts angle and nine without it show that the other nine
    // stay available in both cases.
    EXPECT_EQ(con.size(), 10u);
    EXPECT_EQ(sin.size(), 9u);
}

}  // namespace
}  // namespace ondivox
