/*
 * Looks an artist up by name and boils the reply down to a few facts. The search is a quoted
 * phrase and may bring namesakes, so the reply is filtered by score and normalized name before
 * anything is read from it. Facts come from the first surviving entry; the other survivors only
 * serve to decide whether country and begin year can be trusted to be its own.
 */
#include "announcer/musicbrainz.h"

#include <algorithm>
#include <set>
#include <vector>

#include "announcer/consulta.h"
#include "announcer/etiquetas.h"
#include "core/destinos.h"
#include "core/lectura.h"
#include "core/texto.h"
#include "core/url.h"

namespace ondivox {

Cadencia CADENCIA_MUSICBRAINZ(1.0);

namespace {

// `k` must already be in the form _norm_art gives, since only the entry's side is normalized here.
bool tiene_clave(const Json& entrada, std::string_view k) {
    const Json& nombre = campo(entrada, "name");
    if (nombre.is_string() && _norm_art(nombre.get<std::string>()) == k) return true;
    const Json& alias = campo(entrada, "aliases");
    if (!alias.is_array()) return false;
    for (const auto& a : alias) {
        const Json& n = campo(a, "name");
        if (n.is_string() && _norm_art(n.get<std::string>()) == k) return true;
    }
    return false;
}

// Compares the exact English words of the reply; other types give "", which leaves `tipo` out of
// the facts.
std::string tipo_de(const Json& a) {
    std::string t = texto_de(a, "type");
    if (t == "Group") return "grupo";
    if (t == "Person") return "solista";
    if (t == "Orchestra") return "orquesta";
    if (t == "Choir") return "coro";
    return "";
}

std::string area_de(const Json& a) {
    return recortar(texto_de(campo(a, "area"), "name"));
}

std::string estilo_de(const Json& a) {
    const Json& tags = campo(a, "tags");
    if (!tags.is_array()) return "";
    struct Etiqueta {
        double cuenta;
        std::string nombre;
    };
    std::vector<Etiqueta> lista;
    for (const auto& t : tags) {
        std::string nombre = recortar(texto_de(t, "name"));
        if (nombre.empty()) continue;
        lista.push_back({numero(campo(t, "count")).value_or(0), nombre});
    }
    // The stable sort keeps the reply's order among equal counts: folk 1, rock 5, pop 3, latin 3
    // gives "rock, pop, latin". A tag without a count weighs 0.
    std::stable_sort(lista.begin(), lista.end(),
                     [](const Etiqueta& x, const Etiqueta& y) { return x.cuenta > y.cuenta; });
    std::string r;
    for (size_t i = 0; i < lista.size() && i < 3; ++i) {
        if (i) r += ", ";
        r += lista[i].nombre;
    }
    return r;
}

// A name inside a quoted search phrase: a quote or backslash of its own would end the phrase
// or break the query.
std::string frase_exacta(std::string_view n) {
    // The name AC"DC becomes "AC\"DC", outer quotes included.
    std::string r = "\"";
    for (char c : n) {
        if (c == '"' || c == '\\') r += '\\';
        r += c;
    }
    return r + "\"";
}

}  // namespace

std::optional<Json> _leer_musicbrainz(const Json& respuesta, std::string_view k) {
    const Json& artistas = campo(respuesta, "artists");
    // Absent means the reply could not be used, whereas the empty record further down means a
    // valid search that found nobody. Callers can tell the two apart.
    if (!artistas.is_array()) return std::nullopt;
    // Pointers into `respuesta`, valid only while it lives; the facts are copied out before
    // returning.
    std::vector<const Json*> coinciden;
    for (const auto& a : artistas) {
        if (!a.is_object()) continue;
        auto puntos = numero(campo(a, "score"));
        if (puntos && *puntos >= 90 && tiene_clave(a, k)) coinciden.push_back(&a);
    }
    Json d = Json::object();
    if (coinciden.empty()) return d;
    const Json& a = *coinciden.front();
    std::set<std::string> areas;
    for (const Json* m : coinciden)
        if (auto n = area_de(*m); !n.empty()) areas.insert(n);
    std::string tipo = tipo_de(a);
    // Matches in Mexico and Spain leave the country out; two in Mexico keep it. Matches without an
    // area don't count, but if the first one lacks it the result is still empty.
    std::string pais = areas.size() == 1 ? area_de(a) : "";
    // A single match is required, as the year tells nothing about which namesake it belongs to.
    // "1985-03-02" is cut to "1985".
    std::string desde =
        coinciden.size() == 1 ? cortar(recortar(texto_de(campo(a, "life-span"), "begin")), 4) : "";
    std::string estilo = estilo_de(a);
    if (!tipo.empty()) d["tipo"] = tipo;
    if (!pais.empty()) d["pais"] = pais;
    if (!desde.empty()) d["desde"] = desde;
    if (!estilo.empty()) d["estilo"] = estilo;
    return d;
}

std::optional<Json> buscar_en_musicbrainz(std::string_view n, std::string_view k) {
    std::string url =
        destinos::musicbrainz() + "/ws/2/artist/" +
        consulta({{"query", "artist:" + frase_exacta(n)}, {"fmt", "json"}, {"limit", "8"}});
    // The turn is taken right before the request, and is spent even if the request then fails.
    CADENCIA_MUSICBRAINZ.esperar_turno();
    auto r = consultar_json(url, true);
    if (!r) return std::nullopt;
    return _leer_musicbrainz(*r, k);
}

}  // namespace ondivox
