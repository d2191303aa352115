/*
 * Answers Wikipedia searches and summaries from pages that the test adds. The constructor installs
 * one default responder that routes by path; for both routes a scripted reply, when there is one,
 * goes before the one computed from the pages. Requests arrive on the server's connection threads
 * while the test adds pages or reads the titles asked for, so both lists are used under a mutex.
 */
#include "tests/fakes/wikipedia_falsa.h"

#include <algorithm>

#include "core/texto.h"
#include "core/url.h"

namespace ondivox::pruebas {

namespace {

// Gives both sides of a comparison the same form: "Música" becomes "musica".
std::string plano(const std::string& t) {
    return sin_acentos(minusculas(t));
}

std::vector<std::string> palabras(const std::string& t) {
    std::vector<std::string> r;
    static const Regex palabra(R"(\w+)");
    const std::string p = plano(t);  // the matches point into it
    for (const auto& c : palabra.todas(p)) r.push_back(c.grupo(0));
    return r;
}

}  // namespace

WikipediaFalsa::WikipediaFalsa() : ParPublico("ONDIVOX_WIKIPEDIA_URL") {
    servidor().por_defecto([this](const PeticionRecibida& p) {
        if (p.ruta == BUSQUEDA) {
            if (auto r = guion(BUSQUEDA)) return *r;
            return buscar(p);
        }
        std::string prefijo = RESUMEN;
        if (p.ruta.rfind(prefijo, 0) == 0) {
            // The rest of the path is the title: "Soda_Stereo" is looked up, and recorded, as
            // "Soda Stereo".
            std::string titulo = decodificar_url(p.ruta.substr(prefijo.size()));
            for (auto& c : titulo)
                if (c == '_') c = ' ';
            {
                // The lock ends with this block because resumen() takes the same non-recursive
                // mutex. Recording comes before the script, so titles that get a scripted reply
                // are listed too.
                std::lock_guard l(m_);
                pedidos_.push_back(titulo);
            }
            if (auto r = guion(RESUMEN)) return *r;
            return resumen(titulo);
        }
        return RespuestaFalsa::texto("<!DOCTYPE html><title>Not Found</title>", 404, "text/html");
    });
}

void WikipediaFalsa::agregar(const std::string& titulo, const std::string& extracto,
                             const std::string& tipo) {
    std::lock_guard l(m_);
    paginas_.push_back({titulo, extracto, tipo});
}

std::vector<std::string> WikipediaFalsa::resumenes_pedidos() const {
    std::lock_guard l(m_);
    return pedidos_;
}

RespuestaFalsa WikipediaFalsa::buscar(const PeticionRecibida& p) {
    // A wrong or absent parameter gets an error object with status 200, not a 4xx.
    if (p.parametro("action") != "query" || p.parametro("list") != "search" ||
        p.parametro("format") != "json")
        return RespuestaFalsa::json(
            {{"error", {{"code", "badvalue"}, {"info", "Unrecognized value."}}}});
    size_t limite = 10;
    if (auto l = p.parametro("srlimit"); !l.empty()) limite = std::stoul(l);
    std::vector<std::string> buscadas;
    // The words are already plain here, so "Música" is dropped as well: "Soda Stereo música" looks
    // for "soda" and "stereo".
    for (auto& w : palabras(p.parametro("srsearch")))
        if (w != "musica") buscadas.push_back(w);
    Json lista = Json::array();
    size_t total = 0;
    std::lock_guard l(m_);
    for (size_t i = 0; i < paginas_.size(); ++i) {
        const auto& pg = paginas_[i];
        std::string donde = plano(pg.titulo + " " + pg.extracto);
        auto en = palabras(donde);
        // A search left with no words, such as "música" alone, finds nothing rather than every
        // page.
        bool todas = !buscadas.empty();
        // Whole words are compared: "sol" does not match a page that only has "soldado".
        for (auto& w : buscadas)
            if (std::find(en.begin(), en.end(), w) == en.end()) todas = false;
        if (!todas) continue;
        // Counts every match, even past the limit: 15 matches with `srlimit` 5 give a total of 15
        // and 5 entries.
        ++total;
        if (lista.size() < limite)
            lista.push_back({{"ns", 0},
                             {"title", pg.titulo},
                             {"pageid", 1000 + i},
                             {"size", 4000 + pg.extracto.size()},
                             {"wordcount", 500},
                             {"snippet", cortar(pg.extracto, 80)},
                             {"timestamp", "2025-11-02T10:00:00Z"}});
    }
    return RespuestaFalsa::json(
        {{"batchcomplete", ""},
         {"query", {{"searchinfo", {{"totalhits", total}}}, {"search", lista}}}});
}

// Unlike the search, needs the exact title, case and accents included; of two pages with the same
// title the first added wins.
RespuestaFalsa WikipediaFalsa::resumen(const std::string& titulo) {
    std::lock_guard l(m_);
    for (const auto& pg : paginas_)
        if (pg.titulo == titulo) {
            Json r = {{"type", pg.tipo}, {"title", pg.titulo}, {"displaytitle", pg.titulo},
                      {"pageid", 1000},  {"lang", "es"},       {"dir", "ltr"}};
            // For this type both extract keys are absent, not empty.
            if (pg.tipo != "no-extract") {
                r["extract"] = pg.extracto;
                r["extract_html"] = "<p>" + pg.extracto + "</p>";
            }
            return RespuestaFalsa::json(r);
        }
    return RespuestaFalsa::json(
        {{"type", "https://mediawiki.org/wiki/HyperSwitch/errors/not_found"},
         {"title", "Not found."},
         {"method", "get"},
         {"detail", "Page or revision not found."}},
        404);
}

}  // namespace ondivox::pruebas
