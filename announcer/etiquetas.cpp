/*
 * Cleans song tags for display, recognises placeholder names and builds the key under which
 * artists are compared. All of it is pure text work with fixed patterns and no state. The patterns
 * run one after another on the result of the previous one, so their order is part of the outcome.
 */
#include "announcer/etiquetas.h"

#include <string>

#include "core/texto.h"

namespace ondivox {

namespace {

constexpr Regex::Opciones SIN_MAYUSCULAS{.ignorar_mayusculas = true};
constexpr Regex::Opciones SIN_MAYUSCULAS_TODO{.ignorar_mayusculas = true, .punto_todo = true};

// The text without the characters of `quitar` and without white space at both ends.
std::string recortar_con(std::string_view t, std::u32string_view quitar) {
    // Works on code points because the dash "–" takes several bytes in UTF-8, and trimming byte by
    // byte could split a character.
    std::u32string u = a_u32(t);
    auto fuera = [&](char32_t c) {
        return es_espacio(c) || quitar.find(c) != std::u32string::npos;
    };
    size_t i = 0, f = u.size();
    while (i < f && fuera(u[i])) ++i;
    while (f > i && fuera(u[f - 1])) --f;
    return a_utf8(std::u32string_view(u).substr(i, f - i));
}

// The trimmed text without the non-word characters around it, in lower case.
std::string nucleo(std::string_view x) {
    // Only the ends are stripped: "(Unknown)" gives "unknown", while "N/A" keeps its slash and
    // gives "n/a", the form the placeholder list holds.
    std::u32string u = a_u32(recortar(x));
    size_t i = 0, f = u.size();
    while (i < f && !es_palabra(u[i])) ++i;
    while (f > i && !es_palabra(u[f - 1])) --f;
    return minusculas(a_utf8(std::u32string_view(u).substr(i, f - i)));
}

}  // namespace

// For an artist, "Mix Grupo Sol 2019 - by DJ [HD]" loses the bracket, then the "- by DJ" tail,
// then "Mix" and last the year, leaving "Grupo Sol". The year is only seen at the end because the
// tail went first.
std::string _limpiar_etiqueta(std::string_view x, bool es_artista) {
    static const Regex corchetes(R"(\s*\[[^\]]*\]\s*)");
    static const Regex cola_por(R"(\s*[-–]\s*(?:by|por)\s.*$)", SIN_MAYUSCULAS_TODO);
    static const Regex grupo(
        R"(\s*[(\[][^)\]]*?\b(?:primicia|exclusividad|video clip|videoclip|video|vídeo|oficial|)"
        R"(en vivo|(?:19|20)[0-9]{2})\b[^)\]]*[)\]])",
        SIN_MAYUSCULAS);
    // The word needs white space before it, so a title that is just "Video" survives; whatever
    // follows the word goes with it, and "Luna video oficial HD" becomes "Luna".
    static const Regex palabra_final(
        R"(\s+(?:primicia|exclusividad|exclusivo|estreno|video clip|videoclip|video oficial|)"
        R"(videooficial|vídeo oficial|vídeooficial|video|vídeo)\b.*$)",
        SIN_MAYUSCULAS_TODO);
    static const Regex mix_inicial(R"(^\s*mix\s+)", SIN_MAYUSCULAS);
    static const Regex anio_final(R"(\s+(?:19|20)[0-9]{2}\s*$)");
    static const Regex espacios(R"(\s{2,})");

    // Bytes that are not UTF-8 would make every pattern miss: read them as U+FFFD.
    const std::string limpio = es_utf8(x) ? std::string(x) : a_utf8(a_u32(x));
    // A blank takes the place of the bracket so that the words on both sides do not run together.
    std::string t = corchetes.reemplazar(limpio, " ");
    t = cola_por.reemplazar(t, "");
    t = grupo.reemplazar(t, "");
    t = palabra_final.reemplazar(t, "");
    if (es_artista) {
        t = mix_inicial.reemplazar(t, "");
        t = anio_final.reemplazar(t, "");
    }
    t = espacios.reemplazar(t, " ");
    return recortar_con(t, U"-–_.");
}

bool _basura_art(std::string_view x) {
    static const Regex basura(
        R"(artist|artista|unknown|unknown artist|desconocido|artista desconocido|various|)"
        R"(various artists|va|n/a|na|none|null|sin artista)",
        SIN_MAYUSCULAS);
    std::string n = nucleo(x);
    return !n.empty() && basura.completa(n);
}

bool _basura_tit(std::string_view x) {
    // The whole core must match, number included: "Track 05" is a placeholder, "Track of Tears" is
    // not.
    static const Regex basura(
        R"((?:track|pista|audio track|audiotrack|untitled|sin titulo|sin título)\s*\d*)",
        SIN_MAYUSCULAS);
    std::string n = nucleo(x);
    return !n.empty() && basura.completa(n);
}

std::string _norm_art(std::string_view x) {
    static const Regex parentesis(R"(\([^)]*\))");
    static const Regex corchetes(R"(\[[^\]]*\])");
    static const Regex invitado(R"(\b(?:feat|ft)\b.*$)", SIN_MAYUSCULAS_TODO);
    // Accents go before the ASCII filter below, which would otherwise drop the accented letters
    // altogether. "Trío Río (En Vivo) feat. Sol" gives "triorio".
    std::string t = sin_acentos(minusculas(x));
    t = parentesis.reemplazar(t, "");
    t = corchetes.reemplazar(t, "");
    t = invitado.reemplazar(t, "");
    std::string r;
    for (char c : t)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) r += c;
    return r;
}

}  // namespace ondivox
