/*
 * Answers track searches as the Deezer API would, from a list that tests fill through agregar. A
 * request for RUTA takes the answer guion gives, if there is one, and otherwise goes to buscar;
 * other paths get an error object. Filling and searching both lock m_, as they share the list.
 */
#include "tests/fakes/deezer_falso.h"

#include "core/texto.h"

namespace ondivox::pruebas {

namespace {

// Reduces a text to lowercase letters and digits without accents or spaces: "Canción, 2" becomes
// "cancion2".
std::string plano(const std::string& t) {
    std::string r;
    for (char32_t c : a_u32(sin_acentos(minusculas(t))))
        if (es_alfanumerico(c)) r += a_utf8(c);
    return r;
}

}  // namespace

DeezerFalso::DeezerFalso() : ParPublico("ONDIVOX_DEEZER_URL") {
    servidor().por_defecto([this](const PeticionRecibida& p) {
        if (p.ruta != RUTA)
            return RespuestaFalsa::json(
                {{"error", {{"type", "DataException"}, {"message", "no data"}, {"code", 800}}}});
        if (auto r = guion(RUTA)) return *r;
        return buscar(p);
    });
}

void DeezerFalso::agregar(const std::string& artista, const std::string& titulo) {
    std::lock_guard l(m_);
    pistas_.emplace_back(artista, titulo);
}

RespuestaFalsa DeezerFalso::cuota_agotada() {
    return RespuestaFalsa::json(
        {{"error", {{"type", "Exception"}, {"message", "Quota limit exceeded"}, {"code", 4}}}});
}

RespuestaFalsa DeezerFalso::buscar(const PeticionRecibida& p) {
    std::string q = plano(p.parametro("q"));
    size_t limite = 25;
    if (auto l = p.parametro("limit"); !l.empty()) limite = std::stoul(l);
    Json datos = Json::array();
    size_t total = 0;
    std::lock_guard l(m_);
    for (size_t i = 0; i < pistas_.size(); ++i) {
        const auto& [artista, titulo] = pistas_[i];
        std::string a = plano(artista), t = plano(titulo);
        // The query must contain the artist or the title, not the reverse, so extra words in it do
        // no harm. The empty checks matter because find("") succeeds at 0, and a title made only
        // of signs would match every query.
        bool esta = !q.empty() && ((!a.empty() && q.find(a) != std::string::npos) ||
                                   (!t.empty() && q.find(t) != std::string::npos));
        if (!esta) continue;
        // Counted before the limit applies: three matches with a limit of 2 give two items and a
        // total of 3.
        ++total;
        if (datos.size() >= limite) continue;
        // Derived from the position in the list, so a track keeps its id between searches; the
        // third is 3000002.
        long long id = 3000000 + static_cast<long long>(i);
        datos.push_back(
            {{"id", id},
             {"readable", true},
             {"title", titulo},
             {"title_short", titulo},
             {"duration", 215},
             {"rank", 500000},
             {"type", "track"},
             {"artist", {{"id", 100 + i}, {"name", artista}, {"picture", ""}, {"type", "artist"}}},
             {"album",
              {{"id", 200 + i},
               {"title", titulo},
               {"cover", ""},
               {"cover_big", ""},
               {"type", "album"}}}});
    }
    Json r = {{"data", datos}, {"total", total}};
    return RespuestaFalsa::json(r);
}

}  // namespace ondivox::pruebas
