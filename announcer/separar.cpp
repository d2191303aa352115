/*
 * Splits a title into artist and title, trying memory, then separados.json, then a Deezer search,
 * and stores what it learns for the next call. Lookups go by the _norm_art key of the title, while
 * the cut is made in the original text to keep its spelling. The search itself runs without
 * _SEP_LOCK, so a slow reply does not hold up other titles.
 */
#include "announcer/separar.h"

#include <exception>

#include "announcer/cache_disco.h"
#include "announcer/consulta.h"
#include "announcer/etiquetas.h"
#include "core/destinos.h"
#include "core/lectura.h"
#include "core/texto.h"
#include "core/url.h"

namespace ondivox {

std::map<std::string, Separado> _SEP_MEM;
std::mutex _SEP_LOCK;

namespace {

const char* const ARCHIVO = "separados.json";

// `t` as a literal inside a pattern: ASCII punctuation escaped, the rest as it is.
std::string literal(std::string_view t) {
    std::string r;
    for (char c : t) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up belong to UTF-8 characters, which a backslash in between would break.
        // "AC/DC" becomes "AC\/DC".
        if (u < 0x80 &&
            !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            r += '\\';
        r += c;
    }
    return r;
}

// The text without the first occurrence of `parte`, found ignoring case; as it is without one.
std::string sin_primera(std::string_view t, std::string_view parte) {
    if (parte.empty()) return std::string(t);
    Regex patron(literal(parte), Regex::Opciones{.ignorar_mayusculas = true});
    auto c = patron.buscar(t);
    if (!c) return std::string(t);
    return std::string(t.substr(0, c->inicio())) + std::string(t.substr(c->fin()));
}

// Plain search is enough here, as both arguments are already normalised keys.
std::string sin_primera_clave(const std::string& k, const std::string& parte) {
    auto i = k.find(parte);
    if (i == std::string::npos) return k;
    return k.substr(0, i) + k.substr(i + parte.size());
}

std::string recortar_separadores(std::string_view t) {
    // Trimmed by code points, since "–" takes several bytes in UTF-8. " - Luna Llena" gives "Luna
    // Llena"; separators alone give "".
    std::u32string u = a_u32(t);
    auto fuera = [](char32_t c) {
        return c == U'-' || c == U'–' || c == U'_' || c == U',' || c == U'.' || es_espacio(c);
    };
    size_t i = 0, f = u.size();
    while (i < f && fuera(u[i])) ++i;
    while (f > i && fuera(u[f - 1])) --f;
    return a_utf8(std::u32string_view(u).substr(i, f - i));
}

std::optional<Separado> de_cache(const Json& v) {
    // An entry of another shape counts as unknown, so the title is searched again.
    if (!v.is_array() || v.size() != 2 || !v[0].is_string() || !v[1].is_string())
        return std::nullopt;
    return Separado{v[0].get<std::string>(), v[1].get<std::string>()};
}

}  // namespace

std::optional<Separado> _leer_deezer(const Json& respuesta, std::string_view titulo,
                                     std::string_view k_vista) {
    const Json& datos = campo(respuesta, "data");
    if (!datos.is_array()) return std::nullopt;
    std::string k(k_vista);
    for (const auto& r : datos) {
        std::string a = texto_de(campo(r, "artist"), "name");
        std::string t = texto_de(r, "title");
        std::string na = _norm_art(a), nt = _norm_art(t);
        // Artist keys under three bytes are passed over, as they would turn up by chance inside
        // many titles.
        if (na.size() < 3 || k.find(na) == std::string::npos || nt.empty()) continue;
        // The song must appear in what is left once the artist is taken out, so one word cannot
        // serve as both: a song named like its artist needs the name twice.
        if (sin_primera_clave(k, na).find(nt) == std::string::npos) continue;
        std::string resto = recortar_separadores(sin_primera(titulo, a));
        // When the artist is spelled differently in the title, sin_primera removes nothing and the
        // rest still holds the whole key k. Deezer's own title is used then, and also when nothing
        // remains.
        if (resto.empty() || _norm_art(resto).find(k) != std::string::npos) resto = t;
        return Separado{a, resto};
    }
    // A valid reply without a match is an answer too, and the caller stores it; nullopt is not
    // stored.
    return Separado{"", std::string(titulo)};
}

Separado _separar_artista(std::string_view titulo) {
    std::string k = _norm_art(titulo);
    if (k.empty()) return {"", std::string(titulo)};
    {
        std::lock_guard l(_SEP_LOCK);
        if (auto it = _SEP_MEM.find(k); it != _SEP_MEM.end()) return it->second;
    }
    if (Json guardado = leer_cache(ARCHIVO); guardado.contains(k)) {
        if (auto par = de_cache(guardado[k])) {
            std::lock_guard l(_SEP_LOCK);
            _SEP_MEM[k] = *par;
            return *par;
        }
    }

    auto r = consultar_json(
        destinos::deezer() + "/search" + consulta({{"q", std::string(titulo)}, {"limit", "10"}}),
        false);
    if (!r) return {"", std::string(titulo)};
    auto par = _leer_deezer(*r, titulo, k);
    if (!par) return {"", std::string(titulo)};

    std::lock_guard l(_SEP_LOCK);
    _SEP_MEM[k] = *par;
    try {
        guardar_en_cache(ARCHIVO, k, Json::array({par->first, par->second}));
    } catch (const std::exception&) {
        // Kept in memory; the file gets it with the next title.
    }
    return *par;
}

void _olvidar_separados() {
    std::lock_guard l(_SEP_LOCK);
    _SEP_MEM.clear();
}

}  // namespace ondivox
