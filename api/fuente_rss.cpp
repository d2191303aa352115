/*
 * Tests whether an address is a news feed and reports its channel name and first headlines.
 * probar_rss() fetches the document and gives body and content type to leer_fuente(), which turns
 * the bytes into UTF-8, parses them and lets recorrer() collect the titles. Problems travel back
 * as text: a non-empty `error` in LecturaFuente becomes a record with ok false. Element names are
 * compared without prefix and in lower case, so RSS and Atom share one walk.
 */
#include "api/fuente_rss.h"

#include <tinyxml2.h>

#include <array>

#include "core/texto.h"
#include "platform/http.h"

namespace ondivox {

namespace {

const char* NO_ES_RSS =
    "Esa dirección no es un RSS (parece una página web). Busca el enlace RSS de la fuente.";
const char* PAGINA_WEB =
    "Esa dirección es una página web, no un RSS. Busca el enlace RSS de la fuente.";

// Windows-1252 in 0x80..0x9F; the rest of the byte range is ISO-8859-1.
constexpr std::array<char16_t, 32> CP1252 = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

std::string de_un_byte(std::string_view t, bool cp1252) {
    std::string r;
    r.reserve(t.size() + t.size() / 8);
    // The byte must be unsigned: 0xE9 has to become U+00E9, while a signed char would widen to a
    // huge code point.
    for (unsigned char c : t) {
        char32_t u = c;
        if (cp1252 && c >= 0x80 && c < 0xA0) u = CP1252[c - 0x80];
        r += a_utf8(u);
    }
    return r;
}

// The encoding named in the XML declaration, in lower case; "" when none.
std::string codificacion_declarada(std::string_view doc) {
    // A byte order mark may stand before the declaration and would hide it from the comparison
    // below.
    if (doc.substr(0, 3) == "\xEF\xBB\xBF") doc.remove_prefix(3);
    if (doc.substr(0, 5) != "<?xml") return "";
    auto fin = doc.find("?>");
    std::string_view decl = doc.substr(0, fin);
    auto p = decl.find("encoding");
    if (p == std::string_view::npos) return "";
    p = decl.find_first_of("\"'", p);
    if (p == std::string_view::npos) return "";
    // The closing quote must be of the kind that opened the value, so encoding='ISO-8859-1' and
    // the double-quoted form both give iso-8859-1.
    auto q = decl.find(decl[p], p + 1);
    if (q == std::string_view::npos) return "";
    return minusculas(decl.substr(p + 1, q - p - 1));
}

std::string codificacion_de_tipo(std::string_view tipo) {
    std::string t = minusculas(tipo);
    auto p = t.find("charset=");
    if (p == std::string::npos) return "";
    // Skips the 8 characters of "charset=". From text/xml; charset="UTF-8"; x=1 this leaves
    // "utf-8", cut at the semicolon, then without quotes.
    std::string c = t.substr(p + 8);
    c = c.substr(0, c.find(';'));
    std::erase(c, '"');
    return recortar(c);
}

// The document as UTF-8: the parser takes bytes as they come, and a headline in Latin-1 would
// make the reply unsendable. Undeclared text that is no UTF-8 is read as Windows-1252, which
// is what such feeds almost always are.
std::string en_utf8(std::string_view doc, std::string_view tipo) {
    // The document's own declaration wins over the reply's header.
    std::string cod = codificacion_declarada(doc);
    if (cod.empty()) cod = codificacion_de_tipo(tipo);
    bool latin = cod == "iso-8859-1" || cod == "latin1" || cod == "latin-1" ||
                 cod == "iso-8859-15" || cod == "windows-1252" || cod == "cp1252";
    // A declared Latin encoding is obeyed even if the bytes would also pass as UTF-8. A document
    // that claims UTF-8 but is not valid falls through and is read as Windows-1252.
    if (!latin && es_utf8(doc)) return std::string(doc);
    return de_un_byte(doc, cod != "iso-8859-1" && cod != "latin1" && cod != "latin-1");
}

std::string nombre_local(const tinyxml2::XMLElement* e) {
    std::string_view n = e->Name();
    auto dos_puntos = n.rfind(':');
    if (dos_puntos != std::string_view::npos) n.remove_prefix(dos_puntos + 1);
    return minusculas(n);
}

// The element's text before its first child element; surrogates written by character
// references come back as U+FFFD.
std::string texto_propio(const tinyxml2::XMLElement* e) {
    std::string t;
    // Stops at the first child element; comments before it are passed over, and CDATA counts as
    // text.
    for (const tinyxml2::XMLNode* n = e->FirstChild(); n && !n->ToElement(); n = n->NextSibling())
        if (const tinyxml2::XMLText* x = n->ToText()) t += x->Value();
    return a_utf8(a_u32(t));
}

std::string un_espacio(std::string_view t) {
    std::string r;
    bool blanco = false;
    for (char32_t c : a_u32(t)) {
        if (es_espacio(c)) {
            blanco = true;
            continue;
        }
        // A space is written only once another character follows, so blanks at both ends vanish: "
        // a \n b " gives "a b".
        if (blanco && !r.empty()) r += ' ';
        blanco = false;
        r += a_utf8(c);
    }
    return r;
}

bool es_noticia(const std::string& nombre) {
    return nombre == "item" || nombre == "entry";
}

// Walks in document order, parents before children. `en_noticia` stays true for the whole subtree
// of an item or entry, which keeps nested titles away from `canal`.
void recorrer(const tinyxml2::XMLElement* e, bool en_noticia, LecturaFuente& r) {
    std::string nombre = nombre_local(e);
    if (es_noticia(nombre)) {
        for (auto* h = e->FirstChildElement(); h; h = h->NextSiblingElement()) {
            if (nombre_local(h) != "title") continue;
            std::string t = texto_propio(h);
            // An empty title lets the search go on to the next one; a title of blanks alone ends
            // it, and the item gives no headline. Either way an item adds at most one.
            if (t.empty()) continue;
            if (!recortar(t).empty()) r.titulares.push_back(un_espacio(t));
            break;
        }
    } else if (nombre == "title" && !en_noticia && r.canal.empty()) {
        // A headline's own title never names the channel, so an empty channel title leaves
        // the name empty rather than taking the first headline.
        r.canal = recortar(texto_propio(e));
    }
    bool dentro = en_noticia || es_noticia(nombre);
    for (auto* h = e->FirstChildElement(); h; h = h->NextSiblingElement()) recorrer(h, dentro, r);
}

}  // namespace

LecturaFuente leer_fuente(std::string_view documento, std::string_view tipo) {
    LecturaFuente r;
    std::string utf8 = en_utf8(documento, tipo);
    tinyxml2::XMLDocument doc;
    // A page that is not well-formed XML ends here with the first message; one that parses with an
    // html root gets the more exact message below.
    if (doc.Parse(utf8.data(), utf8.size()) != tinyxml2::XML_SUCCESS || !doc.RootElement()) {
        r.error = NO_ES_RSS;
        return r;
    }
    if (nombre_local(doc.RootElement()) == "html") {
        r.error = PAGINA_WEB;
        return r;
    }
    recorrer(doc.RootElement(), false, r);
    // `canal` may already be filled here, so callers must judge success by `error`, not by the
    // name.
    if (r.titulares.empty()) r.error = "La fuente responde pero no tiene noticias (sin titulares).";
    return r;
}

Json probar_rss(const std::string& url) {
    auto fallo = [](const std::string& mensaje) {
        return Json{{"ok", false}, {"mensaje", mensaje}};
    };
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return fallo("La dirección debe empezar con http:// o https://");
    plataforma::PeticionHttp p;
    p.url = url;
    p.cabeceras = {{"User-Agent", "Mozilla/5.0 (Ondivox)"},
                   {"Accept", "application/rss+xml,application/xml,text/xml,*/*"}};
    p.espera_conexion = 12;
    p.espera_respuesta = 12;
    p.seguir_redirecciones = true;
    plataforma::RespuestaHttp res;
    try {
        res = plataforma::http_pedir(p);
    } catch (const std::exception& e) {
        // The exception text may hold bytes that are not UTF-8, so it is re-encoded before going
        // into the JSON.
        return fallo("No responde: " + cortar(a_utf8(a_u32(e.what())), 120));
    }
    if (res.estado != 200)
        return fallo("La página respondió " + std::to_string(res.estado) +
                     ". Revisa la dirección.");
    LecturaFuente f = leer_fuente(res.cuerpo, res.cabecera("content-type"));
    if (!f.error.empty()) return fallo(f.error);

    Json titulares = Json::array();
    // Three headlines are shown, while `total` counts all that were found.
    for (size_t i = 0; i < f.titulares.size() && i < 3; ++i) titulares.push_back(f.titulares[i]);
    std::string nombre = f.canal.empty() ? "fuente" : cortar(f.canal, 60);
    std::string mensaje = "Funciona: «";
    mensaje += nombre;
    mensaje += "» con " + std::to_string(f.titulares.size()) + " noticias.";
    return Json{{"ok", true},
                {"canal", cortar(f.canal, 80)},
                {"total", f.titulares.size()},
                {"titulares", titulares},
                {"mensaje", mensaje}};
}

}  // namespace ondivox
