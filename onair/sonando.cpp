/*
 * Polls the playout program and publishes what it plays in SONANDO. Each pass of the loop calls
 * ciclo_sonando, which goes to RadioBoss over HTTP or to the now-playing file, depending on the
 * settings, and returns the pause before the next pass. Network and file reads are done before
 * SONANDO is locked, so readers don't wait for them. A failed pass changes just the ok flag and
 * the error text, and the last good data stays in place.
 */
#include "onair/sonando.h"

#include <exception>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/hilos.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "onair/archivo_sonando.h"
#include "onair/cruce.h"
#include "onair/radioboss.h"

namespace ondivox {

// Never destroyed: the monitor and request threads may still read it at exit.
Protegido<Sonando>& SONANDO = *new Protegido<Sonando>();

namespace {

// Only the fast polls of the last seconds of a song lie this close together.
constexpr double SONDEOS_SEGUIDOS = 1.0;

std::string atributo(const AtributosPista& a, const char* nombre) {
    auto it = a.find(nombre);
    return it == a.end() ? "" : it->second;
}

// The file name without folders (either separator: RadioBoss runs on Windows) and without
// its last extension.
std::string nombre_sin_extension(const std::string& ruta) {
    // "D:\Musica\Tema.v2.mp3" becomes "Tema.v2". Leading dots don't count as the start of an
    // extension, so ".mp3" stays whole instead of becoming an empty title.
    size_t barra = ruta.find_last_of("/\\");
    std::string nombre = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
    size_t inicio = nombre.find_first_not_of('.');
    size_t punto = nombre.rfind('.');
    if (inicio != std::string::npos && punto != std::string::npos && punto > inicio)
        nombre.erase(punto);
    return nombre;
}

// A file of the engine's own voice or ad folders; the path RadioBoss sends may differ from
// ours in the case of its letters.
bool es_locucion(const std::string& archivo) {
    const std::string buscado = minusculas(archivo);
    for (const char* carpeta : {"audios", "anuncios"}) {
        auto it = DIRS.find(carpeta);
        if (it == DIRS.end()) continue;
        const std::string propia = minusculas(texto_de_ruta(it->second));
        // An empty folder text would be found in every path and mark every song as a voice.
        if (!propia.empty() && buscado.find(propia) != std::string::npos) return true;
    }
    return false;
}

// Leaves `t` and the track alone, so a reader can tell from `t` how old the data is.
void fallo(const std::exception& e) {
    const std::string texto = cortar(e.what(), 200);
    SONANDO.con([&](Sonando& s) {
        s.ok = false;
        s.error = texto;
    });
}

double ciclo_archivo(const Json& conf) {
    try {
        std::pair<std::string, Json> leido = leer_archivo_sonando(conf);
        const std::string& linea = leido.first;
        const Json& pista = leido.second;
        const double t = ahora();
        SONANDO.con([&](Sonando& s) {
            // Compared before `firma` is overwritten below. The same line read again keeps the old
            // `desde`; the first pass has no `firma` and sets it.
            if (!s.firma || *s.firma != linea) s.desde = t;
            s.ok = true;
            s.error.clear();
            s.actual = linea.empty() ? Json(nullptr) : pista;
            s.siguiente = nullptr;
            s.pos = 0;
            s.len = 0;
            s.estado = linea.empty() ? "stop" : "play";
            s.mic.reset();
            s.firma = linea;
            s.t = t;
        });
    } catch (const std::exception& e) {
        fallo(e);
    }
    return 1;
}

double ciclo_radioboss(const Json& conf) {
    InfoReproduccion r;
    double t = 0;
    try {
        const std::string xml = rb_reproduccion(conf);
        // Taken when the reply has arrived, before parsing, to stay close to the moment the
        // position was true.
        t = ahora();
        r = leer_reproduccion(xml);
        Json actual = _pista(r.actual), siguiente = _pista(r.siguiente);
        // In ms, while `t` is in seconds, so half the gap is 500 times the difference. With 4000
        // ms left at the earlier poll and 0.4 s between the two, it is 4000 - 200 = 3800 ms.
        std::optional<double> cruce;
        SONANDO.con([&](Sonando& s) {
            // A change of song between two fast polls: the switch is taken to lie halfway
            // between them, so what was left then is the crossfade RadioBoss used.
            if (s._prev && !s._prev->archivo.empty() && r.archivo != s._prev->archivo &&
                s._prev->estado == "play" && t - s._prev->t < SONDEOS_SEGUIDOS)
                cruce = s._prev->falta - 500 * (t - s._prev->t);
            // Replaced only after the comparison above, which needs the earlier poll.
            s._prev = SondeoPrevio{r.archivo, r.len - r.pos, r.estado, t};
            s.ok = true;
            s.error.clear();
            s.actual = std::move(actual);
            s.siguiente = std::move(siguiente);
            s.pos = r.pos;
            s.len = r.len;
            s.estado = r.estado;
            s.t = t;
        });
        // Called once the lock is released, so readers of SONANDO don't wait for it.
        if (cruce) anotar_cruce(cruce);
    } catch (const std::exception& e) {
        fallo(e);
        // The pause also keeps a poll from before the failure out of the crossfade measurement:
        // the next one comes more than SONDEOS_SEGUIDOS later.
        return 3;
    }

    const long long resto = r.len - r.pos;
    // With a length of 200000 and a position of 190000, 10000 ms are left and the next poll comes
    // in 0.25 s; that closeness is what lets the change of song be measured. An unknown length
    // gives 0 left and the slow pace.
    const double espera = r.estado == "play" && resto > 0 && resto < 15000 ? 0.25 : 3;

    // Asks at most once in 3 s, also during the fast polls. The time is noted before the query, so
    // a failing one is not repeated at every fast poll.
    bool preguntar = SONANDO.con([&](Sonando& s) {
        if (s._mic_t && t - *s._mic_t < 3) return false;
        s._mic_t = t;
        return true;
    });
    if (preguntar) {
        // Stays absent when the query fails, which tells "unknown" from "closed". The failure
        // leaves `ok` as the playback poll set it.
        std::optional<bool> mic;
        try {
            mic = rb_microfono(conf);
        } catch (const std::exception&) {
        }
        SONANDO.con([&](Sonando& s) { s.mic = mic; });
    }
    return espera;
}

}  // namespace

// Takes no lock: call it on a copy or from inside SONANDO.con. An absent `mic` is sent as null,
// whereas the other optional fields are left out.
Json Sonando::a_json() const {
    Json j{{"ok", ok},
           {"actual", actual},
           {"siguiente", siguiente},
           {"pos", pos},
           {"len", len},
           {"estado", estado},
           {"mic", mic ? Json(*mic) : Json(nullptr)},
           {"error", error},
           {"t", t}};
    if (firma) j["firma"] = *firma;
    if (desde) j["desde"] = *desde;
    if (_prev)
        j["_prev"] = Json{{"archivo", _prev->archivo},
                          {"falta", _prev->falta},
                          {"estado", _prev->estado},
                          {"t", _prev->t}};
    if (_mic_t) j["_mic_t"] = *_mic_t;
    return j;
}

// The title falls back from TITLE to CASTTITLE and then to the file name, so it is empty only when
// all three give nothing. The duration stays the text that RadioBoss sent.
Json _pista(const std::optional<AtributosPista>& track) {
    if (!track) return nullptr;
    const AtributosPista& a = *track;
    std::string titulo = atributo(a, "TITLE");
    if (titulo.empty()) titulo = atributo(a, "CASTTITLE");
    const std::string archivo = atributo(a, "FILENAME");
    if (titulo.empty() && !archivo.empty()) titulo = nombre_sin_extension(archivo);
    return Json{{"artista", atributo(a, "ARTIST")}, {"titulo", titulo},
                {"album", atributo(a, "ALBUM")},    {"anio", atributo(a, "YEAR")},
                {"genero", atributo(a, "GENRE")},   {"duracion", atributo(a, "DURATION")},
                {"locucion", es_locucion(archivo)}};
}

double ciclo_sonando(const Json& conf) {
    if (!es_radioboss(conf)) return ciclo_archivo(conf);
    // Without a password no request is made; the user is told to set up the connection instead.
    if (clave_radioboss(conf).empty()) {
        SONANDO.con([](Sonando& s) {
            s.ok = false;
            s.error = SIN_CONEXION_RB;
        });
        return 3;
    }
    return ciclo_radioboss(conf);
}

void hilo_sonando() {
    lanzar_bucle("hilo_sonando", 3, [] { return ciclo_sonando(cfg()); });
}

}  // namespace ondivox
