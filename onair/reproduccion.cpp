/*
 * Turns the playback XML into an InfoReproduccion: leer_reproduccion parses the text, takes the
 * numbers through entero_xml and copies the track attributes through pista. The result holds its
 * own strings, so nothing in it points into the parsed document, which is gone on return. Missing
 * elements leave defaults, while malformed XML or numbers raise.
 */
#include "onair/reproduccion.h"

#include <tinyxml2.h>

#include <charconv>
#include <stdexcept>

#include "core/texto.h"

namespace ondivox {

namespace {

// The parser writes a character reference to a surrogate as bytes that are no UTF-8; such a
// value would make every record it reaches unsendable to the page.
std::string valor(const char* v) {
    // tinyxml2 returns a null pointer for an absent attribute, and a std::string cannot be built
    // from one.
    return v ? a_utf8(a_u32(v)) : "";
}

long long entero_xml(const char* nombre, const char* valor) {
    std::string_view v = valor ? valor : "";
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    // Absent, empty and blank values all end here as 0.
    if (v.empty()) return 0;
    // from_chars takes a minus sign but no plus, so "+1500" is read from the "1".
    if (v.front() == '+') v.remove_prefix(1);
    long long n = 0;
    auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // from_chars stops at the first character that does not fit: "12.5" gives 12 with `fin` at the
    // point, and is refused here. A number too large for long long comes back in `ec`.
    if (ec != std::errc() || fin != v.data() + v.size())
        throw std::runtime_error("RadioBoss envió un valor de " + std::string(nombre) +
                                 " que no es un número entero: " + std::string(v.substr(0, 40)));
    return n;
}

std::optional<AtributosPista> pista(const tinyxml2::XMLElement* raiz, const char* nombre) {
    const tinyxml2::XMLElement* nodo = raiz->FirstChildElement(nombre);
    const tinyxml2::XMLElement* track = nodo ? nodo->FirstChildElement("TRACK") : nullptr;
    // A TRACK without attributes is still a track: it gives an empty map, not nullopt.
    if (!track) return std::nullopt;
    AtributosPista r;
    for (const tinyxml2::XMLAttribute* a = track->FirstAttribute(); a; a = a->Next())
        r[valor(a->Name())] = valor(a->Value());
    return r;
}

}  // namespace

InfoReproduccion leer_reproduccion(std::string_view xml) {
    tinyxml2::XMLDocument doc;
    // The parser skips a byte order mark and reads CR LF as a line end by itself.
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS)
        throw std::runtime_error(std::string("La respuesta de RadioBoss no es XML válido (") +
                                 doc.ErrorName() + ", línea " + std::to_string(doc.ErrorLineNum()) +
                                 ").");
    const tinyxml2::XMLElement* raiz = doc.RootElement();
    // A document with just a declaration or a comment parses well and yet has no root.
    if (!raiz) throw std::runtime_error("La respuesta de RadioBoss no tiene ningún elemento.");

    InfoReproduccion r;
    if (const tinyxml2::XMLElement* p = raiz->FirstChildElement("Playback")) {
        r.pos = entero_xml("pos", p->Attribute("pos"));
        r.len = entero_xml("len", p->Attribute("len"));
        r.estado = valor(p->Attribute("state"));
    }
    r.actual = pista(raiz, "CurrentTrack");
    r.siguiente = pista(raiz, "NextTrack");
    if (r.actual) {
        auto it = r.actual->find("FILENAME");
        if (it != r.actual->end()) r.archivo = it->second;
    }
    return r;
}

}  // namespace ondivox
