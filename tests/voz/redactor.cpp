// The service's own writer over HTTP: what it writes from the request and from its peers, and
// "SIN_DATOS" whenever it has nothing true to say.
#include <gtest/gtest.h>

#include "core/lectura.h"
#include "tests/fakes/meteo_falso.h"
#include "tests/voz/servicio_en_marcha.h"
#include "voz/titulares.h"

namespace ondivox::pruebas {
namespace {

// Each test gets its own fake weather server, fake news server and running service. Members are
// destroyed in reverse order of declaration, so voz, declared last, stops before the fakes it
// calls go away.
class Redactor : public ::testing::Test {
  protected:
    // Both settings point at the one fake, so the city lookup and the forecast land in the same
    // request log, which the first test searches for the lookup's path. Tests that need other
    // settings add them with a further call to ajustar.
    Redactor() { voz.ajustar({{"meteo_url", meteo.url()}, {"geocodificacion_url", meteo.url()}}); }
    // The text written, or "SIN_DATOS: ..." as the detail of a refusal.
    std::string redactar(Json datos) {
        auto r = voz.pedir("/api/redactar", datos);
        auto v = analizar_json(r.cuerpo);
        // An ASSERT macro cannot be used here, because it returns without a value and this method
        // returns a string. The early return after it keeps an absent result from being
        // dereferenced; the test has already failed by then.
        EXPECT_TRUE(v && v->is_object()) << r.cuerpo;
        if (!v) return "";
        if (r.estado == 200) {
            // This method is for the template writer only. A test that configures a chat has to
            // send its requests another way, or this check on the writer's name would fail.
            EXPECT_EQ(texto_de(*v, "motor"), "Redactor propio");
            return texto_de(*v, "texto");
        }
        EXPECT_NE(r.estado, 200);
        return texto_de(*v, "detail");
    }
    MeteoFalso meteo;
    ServidorFalso noticias;
    VozEnMarcha voz;
};

TEST_F(Redactor, el_clima_sale_de_open_meteo_para_la_ciudad_de_la_emisora) {
    // Each figure can be traced to one check below: 18.4 is read as 18 degrees, 3 as an overcast
    // sky, 21.4 as a high of 21, 9.6 as a low of 10 and 65 as the percentage. The 9.6 matters
    // most, since cutting off the decimals instead of rounding would give 9.
    meteo.tiempo(18.4, 3, 21.4, 9.6, 65);
    std::string t = redactar({{"tipo", "clima"}, {"ciudad", "Quito"}, {"pais", "EC"}});
    EXPECT_NE(t.find("Quito"), std::string::npos) << t;
    EXPECT_NE(t.find("18 grados"), std::string::npos) << t;
    EXPECT_NE(t.find("cielo cubierto"), std::string::npos) << t;
    EXPECT_NE(t.find("máxima de 21 grados"), std::string::npos) << t;
    EXPECT_NE(t.find("mínima de 10 grados"), std::string::npos) << t;
    EXPECT_NE(t.find("65 por ciento"), std::string::npos) << t;
    // Starting from false makes the test fail also when no lookup was made at all. If there were
    // several lookups, the last one decides.
    bool con_pais = false;
    for (auto& p : meteo.servidor().peticiones())
        if (p.ruta == "/v1/search") con_pais = p.parametro("countryCode") == "EC";
    EXPECT_TRUE(con_pais);
}

TEST_F(Redactor, sin_datos_ciertos_del_clima_no_inventa) {
    // An empty city and an unknown one have separate reasons, and the second repeats the name that
    // was asked for.
    EXPECT_EQ(redactar({{"tipo", "clima"}, {"ciudad", ""}}),
              "SIN_DATOS: no hay ciudad configurada para el clima");
    EXPECT_EQ(redactar({{"tipo", "clima"}, {"ciudad", "Atlantis"}}),
              "SIN_DATOS: no se encontró la ciudad Atlantis");
    // The reason may go on with details of the failure, so only its beginning is compared. Calling
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with".
    meteo.fallar("Latitude must be in range of -90 to 90°.");
    EXPECT_EQ(redactar({{"tipo", "clima"}, {"ciudad", "Quito"}})
                  .rfind("SIN_DATOS: no se pudo consultar el clima", 0),
              0u);
    // Here the wording after the prefix is left open: what counts is that a weather server that
    // does not serve the request ends in a refusal and not in an invented forecast.
    meteo.servidor().rechazar();
    EXPECT_EQ(redactar({{"tipo", "clima"}, {"ciudad", "Quito"}}).rfind("SIN_DATOS:", 0), 0u);
}

TEST_F(Redactor, la_alerta_de_lluvia_solo_desde_el_umbral) {
    // The last argument, 80, is the chance of rain and lies between the two thresholds tried. With
    // 70 the alert is written and names the 80 per cent; with 90 the same forecast is refused, and
    // the reason still quotes the 80.
    meteo.tiempo(15, 61, 17, 11, 80);
    EXPECT_NE(
        redactar({{"tipo", "lluvia"}, {"ciudad", "Quito"}, {"umbral", 70}}).find("80 por ciento"),
        std::string::npos);
    EXPECT_EQ(redactar({{"tipo", "lluvia"}, {"ciudad", "Quito"}, {"umbral", 90}}),
              "SIN_DATOS: no se espera lluvia (80 % de probabilidad)");
}

// One feed gathers the awkward cases: a byte order mark before the XML, a channel title that is
// not news, a CDATA title with outer and doubled spaces that ends in its source's name, an escaped
// ampersand, and a fourth item beyond what one bulletin takes. A change to any item must be
// matched in the checks and in the text of dicho below.
const char* const RSS =
    "\xEF\xBB\xBF<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Noticias</title>"
    "<item><title><![CDATA[ Quito estrena  ciclovía - El Diario ]]></title>"
    "<source url=\"https://d.ejemplo\">El Diario</source></item>"
    "<item><title>Suben las exportaciones de cacao &amp; café</title></item>"
    "<item><title>Gana el equipo local</title></item>"
    "<item><title>Cuarto titular que no cabe</title></item>"
    "</channel></rss>\r\n";

TEST_F(Redactor, los_titulares_salen_de_las_fuentes_de_la_peticion) {
    // The route is registered without a query, while the feed's address carries ?q=quito, so the
    // fake matches on the path alone.
    noticias.en("GET", "/rss/search", RespuestaFalsa::texto(RSS, 200, "application/rss+xml"));
    noticias.en("GET", "/caida", RespuestaFalsa::texto("<!DOCTYPE html><html>", 502, "text/html"));
    // The broken feed goes first on purpose: its 502 must not keep the writer from going on to the
    // next one.
    Json feeds = Json::array({noticias.url() + "/caida", noticias.url() + "/rss/search?q=quito"});
    std::string t = redactar({{"tipo", "noticias"}, {"feeds", feeds}});
    EXPECT_NE(t.find("Quito estrena ciclovía."), std::string::npos) << t;
    // The outlet's name appears both at the end of the title and in the source element, and
    // neither may reach the spoken text.
    EXPECT_EQ(t.find("El Diario"), std::string::npos) << t;
    EXPECT_NE(t.find("cacao & café"), std::string::npos) << t;
    // Three headlines fill the bulletin, so the fourth is left out although it is valid.
    EXPECT_EQ(t.find("Cuarto"), std::string::npos) << t;

    // What was said lately is not said again; with nothing new there is nothing to say.
    Json dicho =
        Json::array({"Quito estrena ciclovía. Suben las exportaciones de cacao & café. "
                     "Gana el equipo local."});
    // The three headlines sit inside one longer text, so they have to be recognised within what
    // was said and not only as whole entries. The fourth is not in that text, yet a refusal is
    // expected: it does not move up to replace a headline already used.
    EXPECT_EQ(redactar({{"tipo", "noticias"}, {"feeds", feeds}, {"evitar", dicho}}),
              "SIN_DATOS: no hay titulares nuevos");
    // No feeds configured and feeds that gave nothing are told apart, because the first is a
    // matter of settings and the second of the sources.
    EXPECT_EQ(redactar({{"tipo", "noticias"}, {"feeds", Json::array()}}),
              "SIN_DATOS: no hay fuentes de noticias configuradas");
    EXPECT_EQ(redactar({{"tipo", "noticias"}, {"feeds", Json::array({noticias.url() + "/caida"})}}),
              "SIN_DATOS: las fuentes de noticias no dieron titulares");
}

// The Atom title is escaped HTML, so it has to be unescaped first and then stripped of its tags:
// "&lt;b&gt;Lluvias" becomes "<b>Lluvias" and then "Lluvias". The feed's own title, F, is not a
// headline.
TEST(Titulares, rss_atom_y_rdf_dan_sus_titulos_y_una_pagina_nada) {
    EXPECT_EQ(voz::titulares_de("<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title>"
                                "<entry><title type=\"html\">&lt;b&gt;Lluvias&lt;/b&gt; en la "
                                "sierra</title></entry></feed>"),
              std::vector<std::string>{"Lluvias en la sierra"});
    // In RDF the items are siblings of the channel, not children of it, so a search limited to the
    // channel's contents would find none. The spaces around "Dos" are trimmed.
    EXPECT_EQ(voz::titulares_de(
                  "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                  "xmlns=\"http://purl.org/rss/1.0/\"><channel><title>C</title></channel>"
                  "<item><title>Uno</title></item><item><title> Dos </title></item></rdf:RDF>"),
              (std::vector<std::string>{"Uno", "Dos"}));
    // A web page served in place of a feed, or an empty body, gives an empty list and no error.
    EXPECT_TRUE(voz::titulares_de("<!DOCTYPE html><html><body><p>hola</body></html>").empty());
    EXPECT_TRUE(voz::titulares_de("").empty());
}

TEST_F(Redactor, las_demas_clases_con_los_datos_de_la_peticion_o_sus_listas) {
    // The instructions open with fixed guidance for a writer, and the data come after it. The
    // template writer has to take just the signs from the end and write one entry for each.
    std::string h =
        redactar({{"tipo", "horoscopo"},
                  {"instrucciones",
                   "Solo el horóscopo de los signos indicados, uno tras otro, sin repetir "
                   "muletillas entre signo y signo; menciona el momento del día una sola "
                   "vez, al inicio; nada de otros temas. Cáncer, Leo y Virgo"}});
    for (const char* s : {"Cáncer:", "Leo:", "Virgo:"})
        EXPECT_NE(h.find(s), std::string::npos) << h;
    EXPECT_EQ(h.find("Aries"), std::string::npos);

    // The names follow the guidance here too. The second check below makes sure that the guidance
    // itself is not read out on air.
    std::string c = redactar({{"tipo", "cumple_oyentes"},
                              {"instrucciones",
                               "Solo felicita a las personas indicadas; no hables de "
                               "otros temas. Ana Pérez y Luis Mora"}});
    EXPECT_NE(c.find("Ana Pérez y Luis Mora"), std::string::npos) << c;
    EXPECT_EQ(c.find("Solo felicita"), std::string::npos) << c;

    std::string a = redactar({{"tipo", "aviso"},
                              {"instrucciones",
                               "Solo lee el aviso de la comunidad con sus datos, sin "
                               "cambiarlos; no agregues otros temas. Minga el sábado a las 8"}});
    // The notice arrives without a final full stop and is expected with one, its words otherwise
    // unchanged.
    EXPECT_NE(a.find("Minga el sábado a las 8."), std::string::npos) << a;

    std::string f = redactar({{"tipo", "frase"}});
    EXPECT_EQ(f.rfind("La frase del día: ", 0), 0u) << f;
    // Each of the last phrases said is avoided while others remain.
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(redactar({{"tipo", "frase"}, {"evitar", Json::array({f})}}), f);

    EXPECT_NE(
        redactar({{"tipo", "presentar"}, {"sig_artista", "Maná"}, {"sig_titulo", "Rayando el sol"}})
            .find("«Rayando el sol», de Maná"),
        std::string::npos);
}

TEST_F(Redactor, lo_que_pide_hechos_que_no_tiene_es_sin_datos) {
    // These kinds need facts that the request does not bring, and the empty string stands for no
    // kind at all. The reasons may differ, so only the prefix is compared.
    for (const char* tipo : {"efemerides", "cumple_artistas", "futbol", "libre", ""}) {
        SCOPED_TRACE(tipo);
        EXPECT_EQ(redactar({{"tipo", tipo}}).rfind("SIN_DATOS: ", 0), 0u);
    }
    EXPECT_EQ(redactar({{"tipo", "horoscopo"}, {"instrucciones", ""}}),
              "SIN_DATOS: no se indicaron signos para el horóscopo");
    // Instructions made only of spaces count as empty, so no greeting without a name is written.
    EXPECT_EQ(redactar({{"tipo", "cumple_oyentes"}, {"instrucciones", "   "}}),
              "SIN_DATOS: no hay cumpleañeros hoy");
}

// The chat only rewords a text that the template writer has already produced. That gives two
// rules: with no facts the chat is not called, and when the chat fails the template's text is
// still there to use.
TEST_F(Redactor, un_chat_local_reescribe_lo_cierto_y_si_falla_queda_la_plantilla) {
    ServidorFalso chat;
    // The reply has the shape of an OpenAI-style chat completion. The spaces around the content
    // are there to be trimmed, as the check on the text shows.
    Json respuesta = {
        {"id", "x"},
        {"object", "chat.completion"},
        {"choices",
         Json::array({Json{{"index", 0},
                           {"message", {{"role", "assistant"}, {"content", " Frase del chat. "}}},
                           {"finish_reason", "stop"}}})}};
    chat.en("POST", "/v1/chat/completions", RespuestaFalsa::json(respuesta));
    // The address ends in a slash while the fake answers on /v1/chat/completions, so joining the
    // two must not double the slash. The wait of 1 second is what makes the reply delayed by 3
    // count as late further down.
    voz.ajustar({{"chat_url", chat.url() + "/"},
                 {"chat_modelo", "llama"},
                 {"chat_clave", "k1"},
                 {"chat_espera", 1}});
    // The fixture's own method cannot serve here, since it expects the template writer's name on
    // every success. A body that is not JSON becomes null, and the comparisons then fail.
    auto pedir = [&](Json datos) {
        return analizar_json(voz.pedir("/api/redactar", datos).cuerpo).value_or(Json());
    };

    Json r = pedir({{"tipo", "cumple_oyentes"}, {"instrucciones", "Ana"}, {"estilo", "alegre"}});
    EXPECT_EQ(r["texto"], "Frase del chat.");
    EXPECT_EQ(r["motor"], "Redactor IA local (llama)");
    // This has to stop the test on failure, because the next line takes the first request by
    // index.
    ASSERT_EQ(chat.cuantas(), 1u);
    auto p = chat.peticiones()[0];
    EXPECT_EQ(p.cabecera("Authorization"), "Bearer k1");
    auto cuerpo = analizar_json(p.cuerpo).value_or(Json());
    EXPECT_EQ(cuerpo["model"], "llama");
    EXPECT_EQ(cuerpo["messages"][0]["role"], "system");
    // The prompt carries the instructions and the facts the template writer found.
    EXPECT_NE(texto_de(cuerpo["messages"][1], "content").find("Ana"), std::string::npos);

    // Nothing true to say: the chat is not even asked.
    EXPECT_EQ(voz.pedir("/api/redactar", {{"tipo", "efemerides"}}).estado, 404);
    EXPECT_EQ(chat.cuantas(), 1u);

    // A failing, cut or late chat leaves the template's text.
    Json cortada = respuesta;
    // A finish reason of "length" means the model ran out of tokens, so its text may break off in
    // mid-sentence and cannot be read on air.
    cortada["choices"][0]["finish_reason"] = "length";
    // The three cases are an HTTP error with a JSON body, a cut reply, and a good reply that comes
    // after 3 seconds against a wait of 1. Each round sets the answer for the route again, in
    // place of the one before.
    for (RespuestaFalsa f :
         {RespuestaFalsa::json(Json{{"error", {{"message", "cargando"}}}}, 503),
          RespuestaFalsa::json(cortada), RespuestaFalsa::json(respuesta).con_demora(3)}) {
        chat.en("POST", "/v1/chat/completions", f);
        r = pedir({{"tipo", "cumple_oyentes"}, {"instrucciones", "Ana"}});
        EXPECT_EQ(r["motor"], "Redactor propio");
        EXPECT_NE(texto_de(r, "texto").find("Ana"), std::string::npos);
    }
}

}  // namespace
}  // namespace ondivox::pruebas
