/*
 * Pulls headline strings out of RSS or Atom XML. The root's local name decides where the items
 * sit, and each item found goes through one shared step that takes its title, strips markup and
 * blanks, cuts the source's name and appends what is left in document order. Unparsable XML or an
 * unfamiliar root yields an empty list rather than an error.
 */
#include "voz/titulares.h"

#include <tinyxml2.h>

#include <cstring>

#include "core/texto.h"

namespace ondivox::voz {

namespace {

// Local name of an element, without its namespace prefix ("rdf:RDF" is "RDF").
std::string_view local(const tinyxml2::XMLElement* e) {
    std::string_view n = e->Name();
    auto dos = n.find(':');
    return dos == std::string_view::npos ? n : n.substr(dos + 1);
}

// Looks at direct children only and returns the first match, or null. The node belongs to the
// document, so it must not outlive it.
const tinyxml2::XMLElement* hijo(const tinyxml2::XMLElement* e, std::string_view nombre) {
    for (auto* h = e->FirstChildElement(); h; h = h->NextSiblingElement())
        if (local(h) == nombre) return h;
    return nullptr;
}

std::string texto_xml(const tinyxml2::XMLElement* e) {
    std::string t;
    for (auto* n = e->FirstChild(); n; n = n->NextSibling())
        if (auto* x = n->ToText()) t += x->Value();
    return t;
}

std::string una_linea(const std::string& t) {
    std::string s;
    bool blanco = false;
    for (char32_t c : a_u32(t)) {
        if (es_espacio(c) || c < 0x20) {
            blanco = true;
            continue;
        }
        // A blank is held back until a visible character follows, so leading and trailing ones
        // vanish: " a \n b " gives "a b".
        if (blanco && !s.empty()) s += ' ';
        blanco = false;
        s += a_utf8(c);
    }
    return s;
}

// Atom titles of type "html" carry markup: the tags go, their text stays.
std::string sin_etiquetas(const std::string& t) {
    std::string s;
    bool dentro = false;
    for (char c : t) {
        if (c == '<')
            dentro = true;
        else if (c == '>')
            dentro = false;
        else if (!dentro)
            s += c;
    }
    return s;
}

void agregar(std::vector<std::string>& lista, const tinyxml2::XMLElement* item) {
    auto* t = hijo(item, "title");
    if (!t) return;
    std::string titulo = texto_xml(t);
    const char* tipo = t->Attribute("type");
    // The parser has already decoded entities, so escaped tags such as &lt;b&gt; arrive here as
    // real angle brackets.
    if (tipo && std::strcmp(tipo, "html") == 0) titulo = sin_etiquetas(titulo);
    titulo = una_linea(titulo);
    if (auto* fuente = hijo(item, "source")) {
        std::string f = una_linea(texto_xml(fuente));
        std::string cola = " - " + f;
        // Both sides went through una_linea, so their spacing agrees. "Sube el pan - Diario" (20
        // bytes) with source "Diario" loses 9 and keeps "Sube el pan". A source holding only child
        // elements gives empty text and cuts nothing.
        if (!f.empty() && titulo.size() > cola.size() &&
            titulo.compare(titulo.size() - cola.size(), cola.size(), cola) == 0)
            titulo.resize(titulo.size() - cola.size());
    }
    if (!titulo.empty()) lista.push_back(titulo);
}

}  // namespace

std::vector<std::string> titulares_de(std::string_view xml) {
    std::vector<std::string> lista;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return lista;
    auto* raiz = doc.RootElement();
    if (!raiz) return lista;
    std::string_view r = local(raiz);
    if (r == "rss") {
        if (auto* canal = hijo(raiz, "channel"))
            for (auto* i = canal->FirstChildElement(); i; i = i->NextSiblingElement())
                if (local(i) == "item") agregar(lista, i);
    } else if (r == "feed") {
        for (auto* i = raiz->FirstChildElement(); i; i = i->NextSiblingElement())
            if (local(i) == "entry") agregar(lista, i);
    } else if (r == "RDF") {
        // In RSS 1.0 the items are siblings of the channel, not its children.
        for (auto* i = raiz->FirstChildElement(); i; i = i->NextSiblingElement())
            if (local(i) == "item") agregar(lista, i);
    }
    return lista;
}

}  // namespace ondivox::voz
