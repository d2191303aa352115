/*
 * Checks how datos_ia merges the station's configuration, the caller's fields, the persona and the
 * current shift into one JSON object for the writing request. The fixture fixes the random seed,
 * the clock and the news address, so that results can be compared literally. The recent texts kept
 * in AUTO affect two results: the list of texts to avoid and the variety note added to the
 * instructions. Tests therefore set those texts before they call datos_ia. Later cases cover the
 * order in which theme, instructions, hour rule and note are joined, and the length the note must
 * fit.
 */
#include "service/contexto.h"

#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/azar.h"
#include "core/configuracion.h"
#include "core/registros.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "platform/sistema.h"
#include "service/variedad.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/hora_estacion.h"

namespace ondivox {
namespace {

const char* const NOTICIAS = "ONDIVOX_NOTICIAS_URL";

// Members are built before the constructor body, so the clock in tiempo exists when the body sets
// it, and the destructor body runs while they are still alive.
class Contexto : public ::testing::Test {
  protected:
    Contexto() {
        sembrar_azar(3);
        pruebas::ir_a_la_hora(tiempo.reloj, 9, 5);
        // Starts from a copy of the defaults, so a test may change or erase keys freely. The
        // country is left at its default, which the first test expects to be EC.
        conf = CFG_DEF;
        conf["ciudad"] = "Quito";
        conf["emisora"] = "Radio Fiesta";
        // The base ends in a slash, yet the expected addresses have just one before "rss", so
        // joining must not double it.
        plataforma::fijar_variable(NOTICIAS, "http://127.0.0.1:9/noticias/");
    }
    ~Contexto() override { plataforma::borrar_variable(NOTICIAS); }
    // Replaces the whole list, first text newest. It goes through AUTO.con because that is how the
    // shared state is reached.
    void recientes(const std::vector<std::string>& textos) {
        AUTO.con([&](EstadoAuto& a) {
            a.textos = Json::array();
            for (const auto& t : textos)
                a.textos.push_back({{"hora", "09:00"}, {"texto", t}, {"pista", ""}});
        });
    }
    Json conf;
    pruebas::EstadoLimpio limpio;
    pruebas::AlmacenDePrueba almacen;
    TiempoDePrueba tiempo;
};

TEST_F(Contexto, CamposDeLaEmisoraLaPersonaYElCaller) {
    recientes({"uno", "dos", "tres", "cuatro", "cinco"});
    conf["feeds"] = {"http://feed/a.xml"};
    // The null frases of the persona must come out as empty text, and the caller's evitar stands
    // instead of the recent texts set above.
    Json d = datos_ia(
        conf,
        {{"tipo", "clima"}, {"instrucciones", "Di el clima."}, {"evitar", {"x"}}, {"segundos", 20}},
        {{"personalidad", "Alegre"}, {"frases", nullptr}});
    EXPECT_EQ(d, (Json{{"ciudad", "Quito"},
                       {"pais", "EC"},
                       {"feeds", {"http://feed/a.xml"}},
                       {"personalidad", "Alegre"},
                       {"frases", ""},
                       {"hora", "09:05"},
                       {"fecha", now().fecha()},
                       {"evitar", {"x"}},
                       {"tipo", "clima"},
                       {"instrucciones", "Di el clima."},
                       {"segundos", 20}}));
    // Without the caller's own list, the four newest texts; without a persona, empty texts.
    d = datos_ia(conf, {{"tipo", "clima"}});
    EXPECT_EQ(d["evitar"], (Json{"uno", "dos", "tres", "cuatro"}));
    EXPECT_EQ(d["personalidad"], "");
    // Even with the key missing from the configuration, the result carries an empty list rather
    // than no feeds at all.
    conf.erase("feeds");
    EXPECT_EQ(datos_ia(conf)["feeds"], Json::array());
}

TEST_F(Contexto, BusquedasDeNoticiasDelTurno) {
    // Lower case on purpose: the addresses below must carry EC in both gl and ceid.
    conf["pais"] = "ec";
    // Blank entries are skipped, the rest are trimmed, a full address passes unchanged and the
    // number 42 is searched as text. Five results is the limit, and blanks do not use it up:
    // fútbol ecuador, the address, 42, b and c fill it, so "sexta" is dropped.
    Json turno = {
        {"feeds", {" fútbol ecuador ", "", "   ", "https://diario/rss", 42, "b", "c", "sexta"}}};
    Json d = datos_ia(conf, {{"tipo", "noticias"}}, Json::object(), turno);
    EXPECT_EQ(
        d["feeds"],
        (Json{
            "http://127.0.0.1:9/noticias/rss/search?q=f%C3%BAtbol+ecuador+when%3A1d&hl=es-419"
            "&gl=EC&ceid=EC%3Aes-419",
            "https://diario/rss",
            "http://127.0.0.1:9/noticias/rss/"
            "search?q=42+when%3A1d&hl=es-419&gl=EC&ceid=EC%3Aes-419",
            "http://127.0.0.1:9/noticias/rss/search?q=b+when%3A1d&hl=es-419&gl=EC&ceid=EC%3Aes-419",
            "http://127.0.0.1:9/noticias/rss/"
            "search?q=c+when%3A1d&hl=es-419&gl=EC&ceid=EC%3Aes-419"}));
    // No country: Ecuador's edition.
    conf["pais"] = "";
    EXPECT_EQ(
        datos_ia(conf, {{"tipo", "noticias"}}, Json::object(), {{"feeds", {"radio"}}})["feeds"][0],
        "http://127.0.0.1:9/noticias/rss/"
        "search?q=radio+when%3A1d&hl=es-419&gl=EC&ceid=EC%3Aes-419");
    // The caller's own feeds win; a shift with an empty or odd list changes nothing.
    conf["feeds"] = {"http://propio"};
    EXPECT_EQ(datos_ia(conf, {{"feeds", {"http://llamada"}}}, Json::object(), turno)["feeds"],
              (Json{"http://llamada"}));
    EXPECT_EQ(datos_ia(conf, {}, Json::object(), {{"feeds", Json::array()}})["feeds"],
              (Json{"http://propio"}));
    EXPECT_EQ(datos_ia(conf, {}, Json::object(), {{"feeds", "fútbol"}})["feeds"],
              (Json{"http://propio"}));
}

TEST_F(Contexto, TemaDelProgramaEnLaIdentificacion) {
    Json turno = {{"tema", "Deportes al día"}};
    // With empty instructions the theme sentence stands alone, without a stray space after it.
    std::string i = datos_ia(conf, {{"tipo", "identificacion"}, {"instrucciones", ""}},
                             Json::object(), turno)["instrucciones"];
    EXPECT_EQ(i, "Estás en el programa: Deportes al día.");  // no texts yet: no note
    recientes({"Hola amigos de la radio"});
    // The 200 letters of the theme are cut to 160. The order is theme, then instructions, then the
    // note about openings, which appears now that there is a recent text.
    i = datos_ia(conf, {{"tipo", "identificacion"}, {"instrucciones", "Breve."}}, Json::object(),
                 {{"tema", std::string(200, 't')}})["instrucciones"];
    EXPECT_EQ(
        i.rfind("Estás en el programa: " + std::string(160, 't') + ". Breve. No empieces como", 0),
        0u)
        << i;
    // The theme belongs to station identifications; a presentation in the same shift must not
    // mention it.
    i = datos_ia(conf, {{"tipo", "presentar"}, {"instrucciones", "Presenta."}}, Json::object(),
                 turno)["instrucciones"];
    EXPECT_EQ(i.find("programa"), std::string::npos);
}

TEST_F(Contexto, HoraCalladaSiElLocutorDeLaHoraEstaActivo) {
    conf["hora"]["activo"] = true;
    // The three types get the hour rule right after their instructions. With no recent texts an
    // identification has no note to add, whereas the other two go on with a suggested way to
    // begin.
    for (const char* tipo : {"presentar", "cancion", "identificacion"}) {
        std::string i =
            datos_ia(conf, {{"tipo", tipo}, {"instrucciones", "Presenta."}})["instrucciones"];
        std::string regla = "Presenta. No menciones la hora ni los minutos.";
        EXPECT_EQ(i.rfind(regla, 0), 0u) << tipo << ": " << i;
        if (std::string(tipo) == "identificacion")
            EXPECT_EQ(i, regla);
        else
            EXPECT_EQ(i.rfind(regla + " Varía la forma de empezar: ", 0), 0u) << i;
    }
    // A weather text keeps its instructions as given even while the hour announcer is active.
    EXPECT_EQ(datos_ia(conf, {{"tipo", "clima"}, {"instrucciones", "Clima."}})["instrucciones"],
              "Clima.");
    conf["hora"]["activo"] = false;
    EXPECT_EQ(
        datos_ia(conf, {{"tipo", "identificacion"}, {"instrucciones", "Id."}})["instrucciones"],
        "Id.");
}

TEST_F(Contexto, LaNotaCabeEnLasInstruccionesYSeCortaEnUnPunto) {
    // Instructions of 530 characters leave no room for a note.
    std::string base(530, 'x');
    EXPECT_EQ(datos_ia(conf, {{"tipo", "presentar"}, {"instrucciones", base}})["instrucciones"],
              base);
    // With 529, 61 characters: the note without a full stop in them gets one at the cut.
    base.pop_back();
    std::string i =
        datos_ia(conf, {{"tipo", "presentar"}, {"instrucciones", base}})["instrucciones"];
    std::string nota = subtexto(i, 529);
    // Instructions and note share 590 characters, so 529 leave 61. The cut takes those 61 and the
    // added full stop makes 62. With the 530 above only 60 would be left, and the note is dropped
    // whole.
    ASSERT_EQ(longitud(nota), 62u) << nota;
    EXPECT_EQ(nota.rfind(" Varía la forma de empezar: ", 0), 0u);
    EXPECT_EQ(nota.back(), '.');
    EXPECT_EQ(nota.find('.'), nota.size() - 1);
    // A note cut inside its second sentence keeps only the first, whole.
    recientes({"Gato negro", "Gato blanco"});
    std::string palabras = " Palabras que ya repetiste mucho y NO debes usar ahora: gato.";
    // The word sentence has 61 characters, so this base has 519 and leaves 71: the first sentence
    // fits and the cut falls 10 characters into the next.
    std::string corta(590 - longitud(palabras) - 10, 'x');
    i = datos_ia(conf, {{"tipo", "identificacion"}, {"instrucciones", corta}})["instrucciones"];
    EXPECT_EQ(i, corta + palabras);
    // With room for all of it, the note as variedad makes it.
    i = datos_ia(conf, {{"tipo", "identificacion"},
                        {"instrucciones", "Id."},
                        {"artista", "Negro"},
                        {"sig_titulo", "Blanco"}})["instrucciones"];
    // Only "gato" is in both texts, so it is the one word reported, and the openings follow in the
    // order of the texts.
    EXPECT_EQ(i, "Id." + palabras +
                     " No empieces como en las anteriores («Gato negro…» / «Gato blanco…»): "
                     "usa otra estructura de frase.");
}

}  // namespace
}  // namespace ondivox
