/*
 * Checks that feed text turns into a channel name and a list of headlines, and that a feed address
 * turns into a JSON verdict with a sentence for the user. leer_fuente gets its documents as plain
 * strings, so encodings, prefixes and broken input are tried without a network. probar_rss goes
 * through a fake web server that serves the same RSS sample, which lets its result be compared
 * with headlines already proved at the lower level. Failures come back as text inside the result,
 * and nearly all of that text is compared word for word here.
 */
#include "api/fuente_rss.h"

#include <gtest/gtest.h>

#include "tests/fakes/servidor_falso.h"

namespace ondivox::pruebas {
namespace {

// Six items that must give four headlines. The line break and the run of spaces in the first
// become single spaces, an empty title gives way to the next one in the same item, a blank or
// missing title adds nothing, and the bare & inside CDATA is kept as it is.
const char* RSS = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel>
  <title>  Noticias de Tordesillas  </title>
  <item><title>Abre el  mercado
     de abastos</title></item>
  <item><title></title><title>Segundo título</title></item>
  <item><title>   </title></item>
  <item><description>sin título</description></item>
  <item><title><![CDATA[Fiestas & toros]]></title></item>
  <item><title>Cuarto</title></item>
</channel></rss>)";

const char* ATOM = R"(<?xml version="1.0"?>
<a:feed xmlns:a="http://www.w3.org/2005/Atom">
  <a:title>Diario</a:title>
  <a:entry><a:title>Primera</a:title></a:entry>
</a:feed>)";

// In the Latin-1 case the a of Caña is written \x61 because a hex escape swallows every hex digit
// after it: \xF1a would be read as 0xF1A, too big for a char. In the last case \x93, \x94 and \x80
// are curly quotes and the euro sign in Windows-1252 but control codes in Latin-1, so decoding it
// as Latin-1 would fail.
TEST(LeerFuente, titulares_y_canal_de_rss_y_atom) {
    struct {
        const char* nombre;
        std::string documento;
        std::string canal;
        std::vector<std::string> titulares;
    } casos[] = {
        {"rss",
         RSS,
         "Noticias de Tordesillas",
         {"Abre el mercado de abastos", "Segundo título", "Fiestas & toros", "Cuarto"}},
        {"atom con prefijo", ATOM, "Diario", {"Primera"}},
        // The first headline never becomes the channel's name.
        {"canal sin título",
         "<rss><channel><title/><item><title>Uno</title></item></channel></rss>",
         "",
         {"Uno"}},
        {"latin-1 declarado",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><title>Le\xF3n</title>"
         "<item><title>Ca\xF1\x61 y m\xE1s</title></item></channel></rss>",
         "León",
         {"Caña y más"}},
        // No declaration and no UTF-8: what such servers send is Windows-1252.
        {"windows-1252 sin declarar",
         "<rss><channel><title>Radio</title><item><title>\x93Hola\x94 "
         "\x80</title></item></channel></rss>",
         "Radio",
         {"“Hola” €"}},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = leer_fuente(c.documento);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.canal, c.canal);
        EXPECT_EQ(r.titulares, c.titulares);
    }
}

// The wording depends on how much is known. HTML with unclosed tags and an empty reply get «parece
// una página web», while XHTML parses as XML with an html root and gets the firm «es una página
// web». A proper feed without items is an error too.
TEST(LeerFuente, lo_que_no_es_una_fuente) {
    struct {
        std::string documento;
        std::string error;
    } casos[] = {
        {"<!DOCTYPE html><html><head><meta "
         "charset=utf-8><title>x</title></head><body><br></body></html>",
         "Esa dirección no es un RSS (parece una página web). Busca el enlace RSS de la fuente."},
        {R"(<html xmlns="http://www.w3.org/1999/xhtml"><head><title>x</title></head></html>)",
         "Esa dirección es una página web, no un RSS. Busca el enlace RSS de la fuente."},
        {"",
         "Esa dirección no es un RSS (parece una página web). Busca el enlace RSS de la fuente."},
        {"<rss><channel><title>Vacía</title></channel></rss>",
         "La fuente responde pero no tiene noticias (sin titulares)."},
    };
    for (auto& c : casos) EXPECT_EQ(leer_fuente(c.documento).error, c.error) << c.documento;
}

TEST(ProbarRss, por_http) {
    ServidorFalso web;
    web.en("GET", "/rss", RespuestaFalsa::texto(RSS, 200, "application/rss+xml"));
    web.en("GET", "/viejo", [&](const PeticionRecibida&) {
        RespuestaFalsa r;
        r.estado = 301;
        r.cabeceras = {{"Location", web.url() + "/rss"}};
        return r;
    });
    web.en("GET", "/sin-canal",
           RespuestaFalsa::texto(
               "<rss><channel><title></title><item><title>A</title></item></channel></rss>", 200,
               "text/xml"));

    // Starting at /viejo makes the whole result depend on following the 301 to /rss.
    Json r = probar_rss(web.url() + "/viejo");
    // Comparing the dumped text pins the order of the keys as well as their values. total counts
    // all four headlines, while titulares carries just the first three.
    EXPECT_EQ(
        r.dump(),
        Json({{"ok", true},
              {"canal", "Noticias de Tordesillas"},
              {"total", 4},
              {"titulares", {"Abre el mercado de abastos", "Segundo título", "Fiestas & toros"}},
              {"mensaje", "Funciona: «Noticias de Tordesillas» con 4 noticias."}})
            .dump());
    // The last request is the one made after the redirect, so the headers must be sent on the
    // second hop too.
    auto pedida = web.peticiones().back();
    EXPECT_EQ(pedida.cabecera("User-Agent"), "Mozilla/5.0 (Ondivox)");
    EXPECT_EQ(pedida.cabecera("Accept"), "application/rss+xml,application/xml,text/xml,*/*");

    // An empty channel title is replaced by the word «fuente» in the message.
    EXPECT_EQ(probar_rss(web.url() + "/sin-canal")["mensaje"],
              "Funciona: «fuente» con 1 noticias.");
    EXPECT_EQ(probar_rss(web.url() + "/no-existe")["mensaje"],
              "La página respondió 404. Revisa la dirección.");

    size_t antes = web.cuantas();
    EXPECT_EQ(probar_rss("ftp://" + web.url().substr(7) + "/rss")["mensaje"],
              "La dirección debe empezar con http:// o https://");
    EXPECT_EQ(probar_rss("HTTP://127.0.0.1/")["ok"], false);
    EXPECT_EQ(web.cuantas(), antes);

    // Kept for last, since /rss has to answer normally in the steps above. Just the start of the
    // message is compared; what follows is the detail of the failure.
    web.rechazar();
    Json caido = probar_rss(web.url() + "/rss");
    EXPECT_EQ(caido["ok"], false);
    EXPECT_TRUE(caido["mensaje"].get<std::string>().starts_with("No responde: ")) << caido;
}

}  // namespace
}  // namespace ondivox::pruebas
