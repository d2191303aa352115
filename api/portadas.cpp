/*
 * Finds a cover address for the song on air without making the caller wait. `portada_actual`
 * answers from a map shared with the search threads; for an unknown song it marks the key as being
 * searched, starts a thread and returns null. The thread runs `_buscar_portada`, which cleans
 * artist and title, asks one catalogue and then the other if needed, and stores the result under
 * the same key for a later poll.
 */
#include "api/portadas.h"

#include <atomic>
#include <map>
#include <utility>

#include "core/destinos.h"
#include "core/hilos.h"
#include "core/lectura.h"
#include "core/protegido.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "core/url.h"
#include "onair/sonando.h"
#include "platform/http.h"

namespace ondivox {

namespace {

constexpr double REINTENTO = 1800;
// Once the map holds more keys than this it is emptied whole, not trimmed by age.
constexpr size_t MAXIMO = 500;
constexpr double ESPERA_CATALOGO = 8;

// Song key -> (address, time of the search). An empty address: searching, or nothing found.
// Never destroyed: a search thread may still store its result while the process exits.
auto& PORTADAS = *new Protegido<std::map<std::string, std::pair<std::string, double>>>();

// Raised before the thread starts, not inside it, so that a count read right after
// `portada_actual` already includes the new search.
std::atomic<int> BUSCANDO{0};

const Regex::Opciones OPCIONES_PORTADA{.ignorar_mayusculas = true, .punto_todo = true};

// Gives null for a broken body, so that the callers' array checks fail and they return "".
Json leer(std::string_view cuerpo) {
    try {
        return Json::parse(cuerpo);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Throws on any status but 200, which `_buscar_portada` takes as the end of the search.
std::string buscar(const std::string& base, const std::string& consulta_) {
    plataforma::PeticionHttp p;
    p.url = base + "/search" + consulta_;
    p.espera_conexion = ESPERA_CATALOGO;
    p.espera_respuesta = ESPERA_CATALOGO;
    auto r = plataforma::http_pedir(p);
    if (r.estado != 200) throw std::runtime_error("estado " + std::to_string(r.estado));
    // A body that is not JSON fails like no answer: the search ends there.
    if (!Json::accept(r.cuerpo)) throw std::runtime_error("la respuesta no es JSON");
    return r.cuerpo;
}

}  // namespace

// Each pattern works on what the one before left: "Tema (En vivo) ft. Otro" loses the brackets,
// then "ft." and all after it, leaving "Tema". The gaps left behind are closed by splitting on
// white space and joining with single spaces.
std::string limpiar_para_portada(std::string_view t) {
    static const Regex redondos(R"(\(.*?\))", OPCIONES_PORTADA);
    static const Regex cuadrados(R"(\[.*?\])", OPCIONES_PORTADA);
    static const Regex invitado(R"(\b(?:feat|ft)\..*)", OPCIONES_PORTADA);
    static const Regex version(R"(\b(?:remaster(?:ed)?|en vivo|live)\b)", OPCIONES_PORTADA);
    static const Regex oficial(R"(\bofficial.*\b)", OPCIONES_PORTADA);
    std::string r(t);
    for (const Regex* re : {&redondos, &cuadrados, &invitado, &version, &oficial})
        r = re->reemplazar(r, "");
    std::string unido;
    for (auto& palabra : Regex(R"(\s+)").dividir(recortar(r)))
        if (!palabra.empty()) {
            if (!unido.empty()) unido += ' ';
            unido += palabra;
        }
    return unido;
}

// Short words are skipped as matches but still count among the two. For "DJ Luna Sol", "dj" is too
// short, "luna" is looked for and "sol" is never reached. The match is by substring, so "luna"
// also passes inside a longer word.
bool pasa_artista(const std::string& artista_limpio, const std::string& nombre) {
    if (artista_limpio.empty()) return true;
    std::string en = minusculas(nombre);
    auto palabras = Regex(R"(\s+)").dividir(minusculas(artista_limpio));
    size_t vistas = 0;
    for (auto& p : palabras) {
        if (p.empty()) continue;
        if (++vistas > 2) break;
        if (longitud(p) > 2 && en.find(p) != std::string::npos) return true;
    }
    return false;
}

std::string portada_de_itunes(std::string_view cuerpo, const std::string& artista_limpio) {
    // Kept in a named variable because `resultados` is a reference that may point into it.
    const Json respuesta = leer(cuerpo);
    const Json& resultados = campo(respuesta, "results");
    if (!resultados.is_array()) return "";
    for (const Json& r : resultados) {
        if (!pasa_artista(artista_limpio, texto_de(r, "artistName"))) continue;
        std::string arte = texto_de(r, "artworkUrl100");
        if (arte.empty()) continue;
        // The address carries the image size in its name; swapping that part asks for the larger
        // image. An address without it is returned as it came.
        if (auto p = arte.find("100x100bb"); p != std::string::npos)
            arte.replace(p, 9, "600x600bb");
        return arte;
    }
    return "";
}

std::string portada_de_deezer(std::string_view cuerpo, const std::string& artista_limpio) {
    const Json respuesta = leer(cuerpo);
    const Json& datos = campo(respuesta, "data");
    if (!datos.is_array()) return "";
    for (const Json& d : datos) {
        if (!pasa_artista(artista_limpio, texto_de(campo(d, "artist"), "name"))) continue;
        std::string portada = texto_de(campo(d, "album"), "cover_big");
        if (!portada.empty()) return portada;
    }
    return "";
}

// The cleaned artist serves twice: as part of the search term and as the filter on the results.
void _buscar_portada(const std::string& k, const std::string& art, const std::string& tit) {
    std::string artista = limpiar_para_portada(art);
    std::string termino = recortar(artista + " " + limpiar_para_portada(tit));
    std::string hallada;
    // A catalogue that fails ends the search with what was found so far.
    try {
        hallada = portada_de_itunes(buscar(destinos::itunes(), consulta({{"term", termino},
                                                                         {"media", "music"},
                                                                         {"entity", "song"},
                                                                         {"limit", "5"}})),
                                    artista);
        if (hallada.empty())
            hallada = portada_de_deezer(
                buscar(destinos::deezer(), consulta({{"q", termino}, {"limit", "3"}})), artista);
    } catch (const std::exception&) {
    }
    // Taken after the searches, so the wait before a retry counts from their end. An empty result
    // is stored as well, and that is what holds back the next attempt.
    double t = ahora();
    PORTADAS.con([&](auto& p) { p[k] = {hallada, t}; });
}

Json portada_actual() {
    Json actual = SONANDO.con([](const Sonando& s) { return s.actual; });
    // Announcements and items without a title have no cover to look for.
    if (!actual.is_object() || verdadero(campo(actual, "locucion"))) return nullptr;
    std::string tit = texto_de(actual, "titulo");
    if (tit.empty()) return nullptr;
    std::string art = texto_de(actual, "artista");
    std::string k = minusculas(art + "|" + tit);
    double t = ahora();
    bool buscar_ya = false;
    // Lookup and mark happen in one call of `con`, so that another poll finds the mark instead of
    // an unknown song. A found address is returned however old it is. An empty one stored at 1000
    // gives null until 2800, when the search starts again.
    Json r = PORTADAS.con([&](auto& p) -> Json {
        if (auto e = p.find(k); e != p.end()) {
            if (!e->second.first.empty()) return e->second.first;
            if (t - e->second.second < REINTENTO) return nullptr;
        }
        p[k] = {"", t};
        if (p.size() > MAXIMO) p.clear();
        buscar_ya = true;
        return nullptr;
    });
    // The thread starts outside `con` and takes copies of the strings, because this call returns
    // before the search ends.
    if (buscar_ya) {
        ++BUSCANDO;
        lanzar_hilo("portada", [k, art, tit] {
            _buscar_portada(k, art, tit);
            --BUSCANDO;
        });
    }
    return r;
}

int busquedas_de_portada() {
    return BUSCANDO;
}

// A search still running is not stopped and stores its result after this.
void olvidar_portadas() {
    PORTADAS.con([](auto& p) { p.clear(); });
}

}  // namespace ondivox
