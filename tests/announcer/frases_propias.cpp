/*
 * Checks the station's ready-made phrases and their use as a fallback when the text writer fails.
 * A phrase is drawn at random from a list chosen by segment and track, then filled with the
 * station's name, its city, the track and the part of the day. The position drawn goes into
 * FRASES_USADAS, a history that the lists share and that blocks recent positions. The tests
 * therefore empty that history, seed the generator and identify a phrase by its position in the
 * lists written out here.
 */
#include "announcer/frases_propias.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "core/almacen.h"
#include "core/azar.h"
#include "core/tiempo.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/hora_estacion.h"

namespace ondivox {
namespace {

const Json SIG = {{"titulo", "Rayando el sol"}, {"artista", "Maná"}};
const Json ACT = {{"titulo", "Labios compartidos"}, {"artista", "Maná"}};

// Presentation phrases for SIG on "Radio Sol" from Quito, in the afternoon, by position.
const std::vector<std::string> PRESENTACION = {
    "Lo que viene en Radio Sol: «Rayando el sol» de Maná.",
    "Atento, que ahora llega «Rayando el sol» de Maná, aquí en Radio Sol.",
    "Seguimos esta tarde en Radio Sol con «Rayando el sol» de Maná.",
    "Para ti, «Rayando el sol» de Maná. Esto es Radio Sol.",
    "Sube el volumen: se viene «Rayando el sol» de Maná.",
    "Radio Sol continúa con Maná: «Rayando el sol».",
    "Y sin parar, «Rayando el sol» de Maná en Radio Sol.",
    "Una que seguro te gusta: «Rayando el sol» de Maná.",
    "Te acompañamos esta tarde con «Rayando el sol» de Maná.",
    "Ahora en Radio Sol, «Rayando el sol» de Maná. Que la disfrutes.",
    "Desde Quito para todos: «Rayando el sol» de Maná.",
    "Seguimos con buena música: «Rayando el sol» de Maná, en Radio Sol.",
};
const std::vector<std::string> CANCION = {
    "Estás escuchando «Labios compartidos» de Maná, en Radio Sol.",
    "Suena «Labios compartidos» de Maná. Esto es Radio Sol.",
    "Así suena esta tarde en Radio Sol: «Labios compartidos» de Maná.",
    "Disfrutando «Labios compartidos» de Maná, aquí en Radio Sol.",
    "Con «Labios compartidos» de Maná seguimos acompañándote en Radio Sol.",
    "En Radio Sol suena «Labios compartidos» de Maná. Gracias por estar.",
};
const std::vector<std::string> EMISORA = {
    "Estás escuchando Radio Sol.",
    "Radio Sol, siempre contigo.",
    "Gracias por sintonizar Radio Sol.",
    "Te acompañamos esta tarde: esto es Radio Sol.",
    "Radio Sol, la música que te gusta.",
    "Desde Quito, esto es Radio Sol.",
    "No te vayas, que en Radio Sol viene más.",
    "Sigue con nosotros esta tarde en Radio Sol.",
};

class FrasePropia : public ::testing::Test {
  protected:
    // The hour is fixed because some phrases name the part of the day: 16:10 gives the "esta
    // tarde" of the lists above. The history is global and would carry positions over from an
    // earlier test, so it is emptied, and the seed makes the draws repeat from run to run.
    void SetUp() override {
        pruebas::ir_a_la_hora(t_.reloj, 16, 10);
        // Only the record handed in counts: a phrase with Radio Luna read the file.
        guardar_json("config", {{"emisora", "Radio Luna"}, {"ciudad", "Cuenca"}});
        // The spaces around the city must not show: the lists say "Desde Quito".
        configurar("Radio Sol", "  Quito ");
        FRASES_USADAS.poner({});
        sembrar_azar(20240601);
    }
    void configurar(const std::string& emisora, const std::string& ciudad) {
        conf_ = {{"emisora", emisora}, {"ciudad", ciudad}};
    }
    // Position of a phrase in its list; fails the test when the text is not there.
    static size_t posicion(const std::vector<std::string>& lista, const std::string& frase) {
        for (size_t i = 0; i < lista.size(); ++i)
            if (lista[i] == frase) return i;
        // This failure does not stop the test, so the list's size is returned as a position out of
        // range, which also fails the callers that compare it with that size.
        ADD_FAILURE() << "frase desconocida: " << frase;
        return lista.size();
    }
    // Over a long run: the least number of other phrases between two uses of one phrase, and
    // which phrases appeared at all.
    std::pair<size_t, std::set<size_t>> recorrer(const std::string& seg,
                                                 const std::vector<std::string>& lista) {
        std::map<size_t, size_t> ultima;
        // Larger than any gap that 600 draws can give, so it stays as it is if no phrase comes
        // back.
        size_t menor = 1000;
        std::set<size_t> vistas;
        for (size_t i = 0; i < 600; ++i) {
            size_t p = posicion(lista, frase_propia(seg, ACT, SIG, conf_));
            // Counts the draws strictly between two uses: a phrase drawn at 10 and again at 17 has
            // 17 - 10 - 1 = 6 others in between.
            if (ultima.count(p)) menor = std::min(menor, i - ultima[p] - 1);
            ultima[p] = i;
            vistas.insert(p);
        }
        return {menor, vistas};
    }

    Json conf_;
    pruebas::AlmacenDePrueba almacen_;
    TiempoDePrueba t_;
};

// Half of a list is blocked: 6 of 12, 3 of 6, 4 of 8. The long run must reach exactly that gap and
// show the whole list, while the history still holds 12 positions after 600 draws.
TEST_F(FrasePropia, CadaListaVuelveAUnaFraseSoloDespuesDeLaMitadDeSusFrases) {
    struct Caso {
        const char* seg;
        const std::vector<std::string>* lista;
        size_t otras;
    };
    for (auto c : {Caso{"presentar", &PRESENTACION, 6}, Caso{"cancion", &CANCION, 3},
                   Caso{"identificacion", &EMISORA, 4}}) {
        FRASES_USADAS.poner({});
        auto [menor, vistas] = recorrer(c.seg, *c.lista);
        // Exactly that many, not more: every unblocked phrase can be drawn.
        EXPECT_EQ(menor, c.otras) << c.seg;
        EXPECT_EQ(vistas.size(), c.lista->size()) << c.seg;
        EXPECT_EQ(FRASES_USADAS.copia().size(), 12u);
    }
}

// The history holds positions, not texts. If clima draws position 2 of the station's list,
// presentar may not draw position 2 of its own list next. Over 300 fresh starts the 12 positions
// of presentar must still all come up, since the blocked one changes with the first draw.
TEST_F(FrasePropia, LaHistoriaCompartidaBloqueaLaMismaPosicionEnOtraLista) {
    std::set<size_t> vistas;
    for (int i = 0; i < 300; ++i) {
        FRASES_USADAS.poner({});
        size_t p = posicion(EMISORA, frase_propia("clima", ACT, SIG, conf_));
        size_t q = posicion(PRESENTACION, frase_propia("presentar", ACT, SIG, conf_));
        EXPECT_NE(p, q);
        vistas.insert(q);
    }
    EXPECT_EQ(vistas.size(), 12u);
}

// presentar looks at the next track and cancion at the current one. If that track has no title,
// the station's list serves instead, even when its artist is known or the other track is complete.
TEST_F(FrasePropia, EligeLaListaPorSegmentoYPista) {
    const Json sin_titulo = {{"titulo", ""}, {"artista", "Maná"}};
    struct Caso {
        const char* seg;
        Json act, sig;
        const std::vector<std::string>* lista;
    };
    const Caso casos[] = {
        {"presentar", ACT, SIG, &PRESENTACION},
        {"presentar", ACT, sin_titulo, &EMISORA},
        {"presentar", ACT, nullptr, &EMISORA},
        {"cancion", ACT, SIG, &CANCION},
        {"cancion", sin_titulo, SIG, &EMISORA},
        {"identificacion", ACT, SIG, &EMISORA},
        {"clima", Json::object(), Json::object(), &EMISORA},
    };
    for (const auto& c : casos) {
        FRASES_USADAS.poner({});
        std::string f = frase_propia(c.seg, c.act, c.sig, conf_);
        EXPECT_LT(posicion(*c.lista, f), c.lista->size()) << c.seg;
    }
}

// An empty name becomes "tu radio", a city of blanks counts as none, and a missing artist changes
// the wording instead of leaving a gap. The set sizes, 12 and 8, show that the replaced forms stay
// distinct, one for each position.
TEST_F(FrasePropia, SinNombreNiCiudadNiArtistaUsaSusFormasPropias) {
    configurar("", "   ");
    const Json sin_artista = {{"titulo", "Rayando el sol"}};
    std::set<std::string> presentacion, emisora;
    for (int i = 0; i < 400; ++i) {
        presentacion.insert(frase_propia("presentar", ACT, sin_artista, conf_));
        emisora.insert(frase_propia("identificacion", ACT, SIG, conf_));
    }
    EXPECT_TRUE(presentacion.count("Lo que viene en tu radio: «Rayando el sol»."));
    EXPECT_TRUE(presentacion.count("tu radio continúa: «Rayando el sol»."));
    EXPECT_TRUE(presentacion.count("Para todos los que nos escuchan: «Rayando el sol»."));
    EXPECT_TRUE(emisora.count("Gracias por sintonizar tu radio."));
    EXPECT_TRUE(emisora.count("Seguimos juntos en tu radio."));
    EXPECT_EQ(presentacion.size(), 12u);
    EXPECT_EQ(emisora.size(), 8u);
}

TEST_F(FrasePropia, ElMomentoSigueLaHoraDeLaEmisora) {
    pruebas::ir_a_la_hora(t_.reloj, 3);
    std::set<std::string> vistas;
    for (int i = 0; i < 200; ++i) vistas.insert(frase_propia("identificacion", ACT, SIG, conf_));
    EXPECT_TRUE(vistas.count("Sigue con nosotros esta madrugada en Radio Sol."));
    EXPECT_TRUE(vistas.count("Te acompañamos esta madrugada: esto es Radio Sol."));
}

// Braces that arrive in a title or an artist are plain text. Filling the placeholders one after
// another over the whole phrase would turn the {radio} of this title into Radio Sol.
TEST_F(FrasePropia, UnTituloConLlavesNoSeRellenaOtraVez) {
    const Json raro = {{"titulo", "{radio} {a}"}, {"artista", "{t}"}};
    std::set<std::string> vistas;
    for (int i = 0; i < 200; ++i) vistas.insert(frase_propia("presentar", ACT, raro, conf_));
    EXPECT_TRUE(vistas.count("Lo que viene en Radio Sol: «{radio} {a}» de {t}."));
}

// The error text decides. Words for a lost connection, a timeout, a 503 or a missing answer, in
// capitals or not, give a phrase and one history record marked ok; another error, such as a wrong
// key, or an empty text gives "" and no record.
TEST_F(FrasePropia, RespaldoSoloAnteUnaCaidaDelRedactor) {
    for (const char* caida : {"Error de conexión con el servicio", "HTTP 503 Service Unavailable",
                              "Se agotó el tiempo de espera", "CONEXIÓN rechazada", "Read timeout",
                              "El redactor no contestó"}) {
        // Emptied in each round, so that the single record found belongs to this call.
        guardar_json("historial", Json::array());
        std::string f = texto_respaldo("identificacion", ACT, SIG, caida, conf_);
        EXPECT_LT(posicion(EMISORA, f), EMISORA.size()) << caida;
        Json h = leer_json("historial", Json::array());
        ASSERT_EQ(h.size(), 1u) << caida;
        EXPECT_EQ(h[0]["tipo"], "Locutor automático");
        EXPECT_EQ(h[0]["texto"], "(frase de respaldo)");
        EXPECT_EQ(h[0]["modo"], "");
        EXPECT_EQ(h[0]["ok"], true);
        EXPECT_EQ(h[0]["error"], "La IA no respondió: se usó una frase corta propia");
    }
    guardar_json("historial", Json::array());
    EXPECT_EQ(texto_respaldo("identificacion", ACT, SIG, "Clave incorrecta", conf_), "");
    EXPECT_EQ(texto_respaldo("identificacion", ACT, SIG, "", conf_), "");
    EXPECT_EQ(leer_json("historial", Json::array()).size(), 0u);
}

}  // namespace
}  // namespace ondivox
