/*
 * Serves an artist search over records supplied by the test. Each request to the route passes the
 * rate limit first, then a scripted reply if there is one, and then the search, which scores the
 * records, sorts them and cuts the list. Arrivals, refusals and records share one mutex, which the
 * request handler releases before it calls the search, because the search locks it again.
 */
#include "tests/fakes/musicbrainz_falso.h"

#include <algorithm>

#include "core/identificadores.h"
#include "core/texto.h"
#include "core/tiempo.h"

namespace ondivox::pruebas {

namespace {

// The fake's own comparison: lower case, no accents, letters and digits of any script.
std::string plano(const std::string& t) {
    // Spaces and punctuation go too, so "Café Tacvba" and "cafe-tacvba" both become "cafetacvba".
    std::string r;
    for (char32_t c : a_u32(sin_acentos(minusculas(t))))
        if (es_alfanumerico(c)) r += a_utf8(c);
    return r;
}

// The name inside artist:"..." (Lucene's quotes and backslashes undone).
std::string nombre_buscado(const std::string& q) {
    // A query without quotes is taken whole as the name. With them, reading stops at the first
    // unescaped quote.
    auto i = q.find('"');
    if (i == std::string::npos) return q;
    std::string r;
    for (size_t j = i + 1; j < q.size(); ++j) {
        if (q[j] == '\\' && j + 1 < q.size()) {
            r += q[++j];
        } else if (q[j] == '"') {
            break;
        } else {
            r += q[j];
        }
    }
    return r;
}

// Searching "cafe tacvba", a record "Café Tacvba" gets 95, since the accent breaks the first
// comparison but not the reduced one, and "Café Tacvba y amigos" gets 60.
int puntos(const Json& a, const std::string& buscado) {
    if (a.contains("score")) return a["score"].get<int>();
    std::string nombre = a.value("name", "");
    if (minusculas(nombre) == minusculas(buscado)) return 100;
    std::string b = plano(buscado), n = plano(nombre);
    // An empty text is found inside any other, so without this a query of punctuation alone would
    // score 60 on every named record.
    if (b.empty()) return 0;
    if (n == b) return 95;
    for (const auto& al : a.value("aliases", Json::array()))
        if (plano(al.value("name", "")) == b) return 95;
    if (!n.empty() && (n.find(b) != std::string::npos || b.find(n) != std::string::npos)) return 60;
    return 0;
}

}  // namespace

MusicBrainzFalso::MusicBrainzFalso() : ParPublico("ONDIVOX_MUSICBRAINZ_URL") {
    servidor().por_defecto([this](const PeticionRecibida& p) {
        if (p.ruta != RUTA) return RespuestaFalsa::json({{"error", "Not Found"}}, 404);
        {
            std::lock_guard l(m_);
            double t = ahora();
            // Refused requests are recorded as well and count for the next one: arrivals at 0, 0.6
            // and 1.2 s get the second and the third refused.
            bool deprisa = limitar_ && !llegadas_.empty() && t - llegadas_.back() < 1.0;
            llegadas_.push_back(t);
            if (deprisa) {
                ++rechazadas_;
                return limite_superado();
            }
        }
        // Comes after the limit, so a refused request does not use up a queued reply.
        if (auto r = guion(RUTA)) return *r;
        return buscar(p);
    });
}

RespuestaFalsa MusicBrainzFalso::limite_superado() {
    return RespuestaFalsa::json(
        {{"error",
          "Your requests are exceeding the allowable rate limit. Please see the web "
          "service documentation for more information."}},
        503);
}

void MusicBrainzFalso::agregar(Json artista) {
    std::lock_guard l(m_);
    if (!artista.contains("id")) artista["id"] = id_corto(32);
    artistas_.push_back(std::move(artista));
}

std::vector<double> MusicBrainzFalso::llegadas() const {
    std::lock_guard l(m_);
    return llegadas_;
}

size_t MusicBrainzFalso::rechazadas() const {
    std::lock_guard l(m_);
    return rechazadas_;
}

void MusicBrainzFalso::limitar(bool si) {
    std::lock_guard l(m_);
    limitar_ = si;
}

RespuestaFalsa MusicBrainzFalso::buscar(const PeticionRecibida& p) {
    if (p.parametro("fmt") != "json")
        return RespuestaFalsa::texto("<?xml version=\"1.0\"?><metadata/>", 200, "application/xml");
    std::string buscado = nombre_buscado(p.parametro("query"));
    size_t limite = 25;
    if (auto l = p.parametro("limit"); !l.empty()) limite = std::stoul(l);
    Json lista = Json::array();
    std::vector<std::pair<int, Json>> hallados;
    {
        std::lock_guard l(m_);
        for (const auto& a : artistas_)
            if (int s = puntos(a, buscado); s > 0) {
                Json r = a;
                r["score"] = s;
                hallados.emplace_back(s, std::move(r));
            }
    }
    // Stable, so records with equal scores stay in the order they were added.
    std::stable_sort(hallados.begin(), hallados.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    for (auto& [s, a] : hallados)
        if (lista.size() < limite) lista.push_back(std::move(a));
    // `count` is the number of matches before the limit cut the list.
    return RespuestaFalsa::json({{"created", "2026-01-01T00:00:00.000Z"},
                                 {"count", hallados.size()},
                                 {"offset", 0},
                                 {"artists", lista}});
}

}  // namespace ondivox::pruebas
