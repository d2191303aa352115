/*
 * Makes one search for the artist and then asks for the summary of each page whose name matches,
 * until one gives a usable sentence. _titulos_wiki filters by name and _frase_wiki by page type
 * and musical words, so a namesake who is no musician falls through to the next page. A failed
 * request ends the whole attempt with "".
 */
#include "announcer/wikipedia.h"

#include <algorithm>

#include "announcer/consulta.h"
#include "announcer/etiquetas.h"
#include "core/destinos.h"
#include "core/lectura.h"
#include "core/texto.h"
#include "core/url.h"

namespace ondivox {

namespace {

constexpr size_t LARGO_FRASE = 260;

}  // namespace

std::vector<std::string> _titulos_wiki(const Json& respuesta, std::string_view k) {
    static const Regex parentesis(R"(\([^)]*\))");
    std::vector<std::string> r;
    const Json& lista = campo(campo(respuesta, "query"), "search");
    if (!lista.is_array() || k.empty()) return r;
    for (const auto& e : lista) {
        const Json& t = campo(e, "title");
        if (!t.is_string()) continue;
        std::string titulo = t.get<std::string>();
        // "Maná (banda)" is compared as "Maná", but the full title is kept because the summary's
        // address needs it.
        if (_norm_art(parentesis.reemplazar(titulo, "")) == k) r.push_back(titulo);
    }
    return r;
}

std::string _frase_wiki(const Json& resumen) {
    static const Regex musico(
        R"(\b(?:cantante|grupo|banda|agrupación|agrupacion|orquesta|músicas?|musicas?|músicos?|)"
        R"(musicos?|compositor|dúo|duo|rapero|DJ|cumbia|salsa|bachata)\b)",
        Regex::Opciones{.ignorar_mayusculas = true});
    static const Regex fin_frase(R"(\.\s)");
    // Disambiguation pages carry another type and stop here.
    if (texto_de(resumen, "type") != "standard") return "";
    std::string extracto = recortar(texto_de(resumen, "extract"));
    // Checked on the whole extract before the cut, as the musical word may come in a later
    // sentence.
    if (!musico.contiene(extracto)) return "";
    // The + 1 keeps the full stop: in "Es una banda. Nació" it sits at 12, so 13 bytes stay.
    // Without a stop followed by a blank, the extract stays whole.
    if (auto f = fin_frase.buscar(extracto)) extracto = extracto.substr(0, f->inicio() + 1);
    return cortar(extracto, LARGO_FRASE);
}

std::string ruta_resumen_wiki(std::string_view titulo) {
    std::string t(titulo);
    std::replace(t.begin(), t.end(), ' ', '_');
    return codificar_url(t, "/");
}

std::string _wiki_artista(std::string_view n) {
    std::string k = _norm_art(n);
    if (k.empty()) return "";
    std::string base = destinos::wikipedia();
    // "música" leans the results towards musicians; k is still made from the name alone.
    auto busqueda = consultar_json(base + "/w/api.php" +
                                       consulta({{"action", "query"},
                                                 {"list", "search"},
                                                 {"format", "json"},
                                                 {"srsearch", std::string(n) + " música"},
                                                 {"srlimit", "3"}}),
                                   true);
    if (!busqueda) return "";
    for (const auto& titulo : _titulos_wiki(*busqueda, k)) {
        auto resumen =
            consultar_json(base + "/api/rest_v1/page/summary/" + ruta_resumen_wiki(titulo), true);
        if (!resumen) return "";
        if (auto frase = _frase_wiki(*resumen); !frase.empty()) return frase;
    }
    return "";
}

}  // namespace ondivox
