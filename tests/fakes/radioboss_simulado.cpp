/*
 * Imitates RadioBoss's HTTP interface over a playlist, a scheduler and a microphone flag. No
 * thread plays anything: the state keeps the time at which the current track started, and requests
 * and playback methods first bring it up to the engine clock, then read or change it. A request is
 * logged, shown to the observer and the interceptor, checked for its password and then carried
 * out. One mutex guards the state; the public methods take it, while the state's own methods
 * expect it to be held.
 */
#include "tests/fakes/radioboss_simulado.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/configuracion.h"
#include "core/tiempo.h"
#include "core/url.h"
#include "onair/duracion_mp3.h"

namespace ondivox::pruebas {

namespace {

const char* const BOM = "\xEF\xBB\xBF";
const char* const FIN = "\r\n";

// Works character by character, so the & of an entity it has just written is not escaped again.
std::string escapar(const std::string& t) {
    std::string r;
    for (char c : t) {
        switch (c) {
            case '&':
                r += "&amp;";
                break;
            case '<':
                r += "&lt;";
                break;
            case '>':
                r += "&gt;";
                break;
            case '"':
                r += "&quot;";
                break;
            default:
                r += c;
        }
    }
    return r;
}

std::string leer_entidades(const std::string& t) {
    std::string r;
    for (size_t i = 0; i < t.size(); ++i) {
        size_t fin = t[i] == '&' ? t.find(';', i) : std::string::npos;
        // With no semicolon, or one more than ten characters away, the & is taken as plain text.
        if (fin == std::string::npos || fin - i > 10) {
            r += t[i];
            continue;
        }
        std::string nombre = t.substr(i + 1, fin - i - 1);
        static const std::map<std::string, std::string> PREDEFINIDAS = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
        if (auto it = PREDEFINIDAS.find(nombre); it != PREDEFINIDAS.end()) {
            r += it->second;
        } else if (nombre.size() > 1 && nombre[0] == '#') {
            bool hex = nombre[1] == 'x';
            // "&#13;" gives the name "#13", read in base 10 from its second character; "&#x0D;" is
            // read in base 16 from its third.
            long v = std::strtol(nombre.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
            r += static_cast<char>(v);  // only the control characters the engine writes
        } else {
            // An unknown entity is kept as written: the & is copied here and the rest by the
            // following rounds.
            r += t[i];
            continue;
        }
        // Leaves `i` on the semicolon, which the loop's increment then skips.
        i = fin;
    }
    return r;
}

// Fractions of a second are dropped: 185900 ms gives "03:05" and 3725000 ms gives "1:02:05".
std::string duracion_texto(long long ms) {
    long long s = ms / 1000;
    char b[32];
    if (s >= 3600)
        std::snprintf(b, sizeof b, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(b, sizeof b, "%02lld:%02lld", s / 60, s % 60);
    return b;
}

std::string pista_xml(const PistaSimulada* p) {
    // No track leaves the enclosing element empty, as for the previous track at the start of the
    // list.
    if (!p) return "";
    // Falls back from "artist - title" to the title alone, then to the file name without its
    // extension.
    std::string cast = !p->artista.empty() && !p->titulo.empty() ? p->artista + " - " + p->titulo
                       : !p->titulo.empty()                      ? p->titulo
                                            : std::filesystem::path(p->archivo).stem().string();
    std::string r = "<TRACK ARTIST=\"" + escapar(p->artista) + "\" TITLE=\"" + escapar(p->titulo) +
                    "\" CASTTITLE=\"" + escapar(cast) + "\" ITEMTITLE=\"\"";
    // Empty tags are sometimes left out altogether, sometimes sent empty.
    if (!p->album.empty()) r += " ALBUM=\"" + escapar(p->album) + "\"";
    if (!p->anio.empty()) r += " YEAR=\"" + escapar(p->anio) + "\"";
    r += " GENRE=\"" + escapar(p->genero) + "\" COMMENT=\"\" FILENAME=\"" + escapar(p->archivo) +
         "\" DURATION=\"" + duracion_texto(p->largo_ms) +
         "\" PLAYCOUNT=\"3\" LASTPLAYED=\"\" INTRO=\"\" OUTRO=\"\" LANGUAGE=\"\" RATING=\"0\" "
         "BPM=\"\" TAGS=\"\" PUBLISHER=\"\" ALBUMARTIST=\"\" COMPOSER=\"\" COPYRIGHT=\"\" "
         "TRACKNUMBER=\"\" F1=\"\" F2=\"\" F3=\"\" F4=\"\" F5=\"\" LISTENERS=\"0\" />";
    return r;
}

// Keeps the order and any repeated names. The text is split before it is decoded, so an encoded &
// or = inside a value does not break it up.
std::vector<std::pair<std::string, std::string>> leer_consulta(const std::string& q) {
    std::vector<std::pair<std::string, std::string>> r;
    auto decodificar = [](std::string t) {
        // Has to precede the percent decoding; a "%2B" would otherwise become a plus and then a
        // space.
        std::replace(t.begin(), t.end(), '+', ' ');
        return decodificar_url(t);
    };
    size_t i = 0;
    while (i <= q.size() && !q.empty()) {
        size_t amp = q.find('&', i);
        std::string par = q.substr(i, amp == std::string::npos ? std::string::npos : amp - i);
        if (!par.empty()) {
            size_t igual = par.find('=');
            r.emplace_back(decodificar(par.substr(0, igual)),
                           igual == std::string::npos ? "" : decodificar(par.substr(igual + 1)));
        }
        if (amp == std::string::npos) break;
        i = amp + 1;
    }
    return r;
}

}  // namespace

// Reads the name="value" pairs of a single start tag, so `<item FileName="a&amp;b.mp3" />` gives
// FileName = a&b.mp3. At the first malformed pair it stops and returns what it has read. A
// repeated name keeps its last value.
std::map<std::string, std::string> atributos_xml(const std::string& elemento) {
    std::map<std::string, std::string> r;
    size_t i = elemento.find_first_of(" \t\r\n");
    while (i != std::string::npos && i < elemento.size()) {
        i = elemento.find_first_not_of(" \t\r\n", i);
        if (i == std::string::npos || elemento[i] == '/' || elemento[i] == '>') break;
        size_t igual = elemento.find('=', i);
        if (igual == std::string::npos || igual + 1 >= elemento.size()) break;
        char comilla = elemento[igual + 1];
        if (comilla != '"' && comilla != '\'') break;
        // The value runs to the matching quote, so a > or / inside it does not end the element.
        size_t cierre = elemento.find(comilla, igual + 2);
        if (cierre == std::string::npos) break;
        r[elemento.substr(i, igual - i)] =
            leer_entidades(elemento.substr(igual + 2, cierre - igual - 2));
        i = cierre + 1;
    }
    return r;
}

// The first parameter of that name wins. A missing one and an empty one both give "".
std::string PedidoRadioBoss::parametro(const std::string& nombre) const {
    for (auto& [k, v] : parametros)
        if (k == nombre) return v;
    return "";
}

std::string PedidoRadioBoss::describir() const {
    long long ms = std::llround(t * 1000);
    // Keeps the time within the day: 3661250 ms is printed as 01:01:01.250. The password is masked
    // in the line that follows it.
    long long dia = ms % 86'400'000;
    char b[40];
    std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld.%03lld", dia / 3'600'000, dia / 60'000 % 60,
                  dia / 1000 % 60, dia % 1000);
    std::string r = std::string(b) + " " + que;
    for (auto& [k, v] : parametros) r += " " + k + "=" + (k == "pass" ? std::string("***") : v);
    return r;
}

struct RadioBossSimulado::Estado {
    Opciones op;

    mutable std::mutex m;  // guards everything below
    mutable std::condition_variable llegada;
    std::vector<PistaSimulada> lista;
    // A valid index whenever `lista` is not empty; it stays on the last track when the list runs
    // out.
    size_t actual = 0;
    std::string estado = "stop";
    double inicio = 0;    // clock time at which the current track was at 0 (while playing)
    double pos_fija = 0;  // ms, while paused or stopped
    // Has a value only while `estado` is "pause". A pause made by hand leaves it empty, which is
    // how the two are told apart.
    std::optional<double> reanudar_en;  // a pausing overlay ends then
    // Lengths set by the test, in ms per file; they win over the measured ones.
    std::map<std::string, long long> largos;
    std::vector<EventoSimulado> eventos;
    long long proximo_id = 1;
    // When false, schedule/add still answers OK but stores nothing, so the event does not show in
    // the list.
    bool programador = true;
    std::vector<DisparoSimulado> disparos;
    std::vector<std::string> borrados;
    bool mic = false;
    std::vector<PedidoRadioBoss> pedidos;
    Intercepcion intercepcion;
    bool callado = false;
    RespuestaFalsa rechazo = RespuestaFalsa::texto("E001: Wrong password", 401);
    // Counts the XML replies in the alternating mode: the first carries the BOM, the second does
    // not, and so on.
    unsigned respuestas_xml = 0;

    double pos(double ahora_) const {
        return estado == "play" ? (ahora_ - inicio) * 1000 : pos_fija;
    }

    // Brings the playlist up to the clock: tracks end (the next one starting `cruce_ms`
    // before the end), a pausing overlay's voice ends.
    void avanzar(double t) {
        // Loops because the clock may jump over several changes at once. With tracks of 10 s and 8
        // s, a crossfade of 2000 ms and a start at 0, a call at 13 s finds the first change at 8 s
        // and the next at 14 s, so the second track is at 5000 ms.
        for (;;) {
            if (estado == "pause" && reanudar_en && t >= *reanudar_en) {
                // Resumes from the instant the voice ended, not from `t`. Paused at 30000 ms with
                // the end at 105 s, the start becomes 75 s, and a call at 107 s finds the track at
                // 32000 ms.
                inicio = *reanudar_en - pos_fija / 1000;
                estado = "play";
                reanudar_en.reset();
            }
            if (estado != "play" || lista.empty()) return;
            // A crossfade as long as the track would give a step of zero or less, and a repeating
            // list would then never leave this loop.
            long long paso = std::max(1LL, lista[actual].largo_ms - op.cruce_ms);
            double cambio = inicio + paso / 1000.0;
            if (t < cambio) return;
            if (actual + 1 < lista.size()) {
                ++actual;
            } else if (op.repetir) {
                actual = 0;
            } else {
                estado = "stop";
                pos_fija = 0;
                return;
            }
            // The new track starts at the moment of the change, so time already past it counts for
            // that track.
            inicio = cambio;
        }
    }

    // A track relative to the current one; null for an empty list or beyond its ends. A repeating
    // list wraps: from index 0 of 3, an offset of -1 gives ((-1 % 3) + 3) % 3 = 2. The pointer is
    // good until `lista` changes.
    const PistaSimulada* pista(long desplazamiento) const {
        if (lista.empty()) return nullptr;
        long n = static_cast<long>(lista.size());
        long i = static_cast<long>(actual) + desplazamiento;
        if (!op.repetir && (i < 0 || i >= n)) return nullptr;
        return &lista[static_cast<size_t>(((i % n) + n) % n)];
    }

    // Tries the test's length, then the duration of a real file, then the given default.
    long long largo_de(const std::string& archivo, long long defecto) const {
        if (auto it = largos.find(archivo); it != largos.end()) return it->second;
        std::error_code ec;
        if (std::filesystem::is_regular_file(archivo, ec))
            if (auto s = duracion_mp3(archivo)) return std::llround(*s * 1000);
        return defecto;
    }

    std::string xml(const std::string& documento) {
        bool bom = op.bom == Bom::siempre || (op.bom == Bom::alterno && respuestas_xml++ % 2 == 0);
        return (bom ? BOM : "") + documento + FIN;
    }

    // Also starts a stopped or paused list, since the next track plays from 0 at `t`. Past the
    // last track of a list that does not repeat, it stops instead.
    void mover_a_siguiente(double t) {
        if (lista.empty()) return;
        if (actual + 1 < lista.size()) {
            ++actual;
        } else if (op.repetir) {
            actual = 0;
        } else {
            estado = "stop";
            pos_fija = 0;
            reanudar_en.reset();
            return;
        }
        estado = "play";
        inicio = t;
        reanudar_en.reset();
    }

    RespuestaFalsa ok() { return RespuestaFalsa::texto("OK", 200, "text/plain"); }
    // Failed commands still come with status 200, so a client has to read the text to notice them.
    RespuestaFalsa error(const std::string& t) {
        return RespuestaFalsa::texto("Error: " + t, 200, "text/plain");
    }

    RespuestaFalsa atender(const PedidoRadioBoss& p, double t) {
        // Comes before any command, so that each one acts on the track and position of time `t`.
        avanzar(t);
        if (p.que == "playbackinfo") {
            // When stopped, length and position are 0 and there is no current track, yet the
            // previous and next ones are still given around `actual`. The playlist position counts
            // from 1, with 0 for an empty list.
            long long len = lista.empty() || estado == "stop" ? 0 : lista[actual].largo_ms;
            long long posicion = estado == "stop" ? 0 : static_cast<long long>(std::floor(pos(t)));
            const PistaSimulada* ahora_suena = estado == "stop" ? nullptr : pista(0);
            std::string doc = "<Info><CurrentTrack>" + pista_xml(ahora_suena) +
                              "</CurrentTrack><PrevTrack>" + pista_xml(pista(-1)) +
                              "</PrevTrack><NextTrack>" + pista_xml(pista(1)) +
                              "</NextTrack><Playback pos=\"" + std::to_string(posicion) +
                              "\" len=\"" + std::to_string(len) + "\" state=\"" + estado +
                              "\" playlistpos=\"" + std::to_string(lista.empty() ? 0 : actual + 1) +
                              "\" streams=\"0\" netstreams=\"0\" /></Info>";
            return RespuestaFalsa::texto(xml(doc), 200, "text/xml");
        }
        if (p.que == "schedule/list") {
            std::string doc = std::string("<Schedule>") + FIN;
            // Drops the leading "<item" of the stored element and writes it again with the Id as
            // first attribute: `<item TaskName=...` becomes `<item Id="3" TaskName=...`.
            for (auto& e : eventos) doc += "<item Id=\"" + e.id + "\"" + e.elemento.substr(5) + FIN;
            return RespuestaFalsa::texto(xml(doc + "</Schedule>"), 200, "text/xml");
        }
        if (p.que == "schedule/add") {
            std::string el = p.parametro("event");
            // The listing cuts these five characters off, so an element that starts otherwise must
            // not be stored.
            if (el.rfind("<item", 0) != 0) return error("bad event");
            if (programador) {
                auto a = atributos_xml(el);
                // Attributes missing from the element read as "", which gives level 0 and no
                // pause. Ids come from a growing counter and are not reused after a deletion.
                EventoSimulado e{std::to_string(proximo_id++),
                                 a["TaskName"],
                                 a["FileName"],
                                 std::atoll(a["MuteLev"].c_str()),
                                 a["PausePlaylist"] == "True",
                                 el};
                eventos.push_back(std::move(e));
            }
            return ok();
        }
        if (p.que == "schedule/run" || p.que == "schedule/delete") {
            auto it = std::find_if(eventos.begin(), eventos.end(), [&](const EventoSimulado& e) {
                return e.id == p.parametro("id");
            });
            if (it == eventos.end()) return error("event not found");
            if (p.que == "schedule/delete") {
                borrados.push_back(it->id);
                eventos.erase(it);
                return ok();
            }
            // Running an event leaves it in the schedule; it goes when it is deleted.
            DisparoSimulado d{it->id,     it->archivo, it->nivel,
                              it->pausar, p.t,         largo_de(it->archivo, op.largo_voz_ms)};
            // A list that is stopped or was paused by hand is left alone, as the end of the voice
            // would otherwise start it.
            if (d.pausar && (estado == "play" || reanudar_en)) {
                // Saved just for the first overlay; a second one during the pause finds the
                // position already fixed.
                if (estado == "play") pos_fija = pos(t);
                estado = "pause";
                // The later end wins: with a voice ending at 110 s, another of 4 s fired at 105 s
                // would end at 109 s, so the list still resumes at 110 s.
                reanudar_en = std::max(reanudar_en.value_or(0), t + d.largo_ms / 1000.0);
            }
            disparos.push_back(std::move(d));
            return ok();
        }
        if (p.que == "inserttrack") {
            std::string archivo = p.parametro("filename");
            PistaSimulada nueva{archivo, largo_de(archivo, op.largo_insertado_ms)};
            nueva.titulo = std::filesystem::path(archivo).stem().string();
            // "-2" places the track right after the current one; any other position, or an empty
            // list, appends it. Neither moves the current track, so `actual` stays right.
            size_t donde = p.parametro("pos") == "-2" && !lista.empty() ? actual + 1 : lista.size();
            lista.insert(lista.begin() + static_cast<long>(donde), std::move(nueva));
            return ok();
        }
        if (p.que == "next") {
            mover_a_siguiente(t);
            return ok();
        }
        if (p.que == "mic") {
            std::string on = p.parametro("on");
            // Without `on` the command is a query and changes nothing. With it, "1" opens the
            // microphone and any other value closes it.
            if (on.empty()) return RespuestaFalsa::texto(mic ? "1" : "0", 200, "text/plain");
            mic = on == "1";
            return ok();
        }
        return error("unknown command");
    }
};

RadioBossSimulado::RadioBossSimulado() : RadioBossSimulado(Opciones{}) {}

RadioBossSimulado::RadioBossSimulado(Opciones o) : e_(std::make_unique<Estado>()) {
    e_->op = std::move(o);
    // Without a server the object still works as a playlist driven by its methods, and puerto()
    // gives 0.
    if (e_->op.servidor) {
        servidor_ = std::make_unique<ServidorFalso>();
        servidor_->por_defecto([this](const PeticionRecibida& p) { return responder(p); });
    }
}

RadioBossSimulado::~RadioBossSimulado() {
    servidor_.reset();  // its threads end before the state goes
}

int RadioBossSimulado::puerto() const {
    return servidor_ ? servidor_->puerto() : 0;
}

// Taking the password as an argument allows a configuration that the simulator will refuse. The
// port is stored as text.
Json RadioBossSimulado::conf_con_clave(const std::string& clave) const {
    Json c = CFG_DEF;
    c["programa"] = "radioboss";
    c["rb_host"] = "127.0.0.1";
    c["rb_port"] = std::to_string(puerto());
    c["rb_pass"] = clave;
    return c;
}

Json RadioBossSimulado::conf() const {
    return conf_con_clave(e_->op.clave);
}

void RadioBossSimulado::rechazar() {
    if (servidor_) servidor_->rechazar();
}
void RadioBossSimulado::reanudar() {
    if (servidor_) servidor_->reanudar();
}

RespuestaFalsa RadioBossSimulado::responder(const PeticionRecibida& p) {
    const double t = ahora();
    PedidoRadioBoss pedido;
    // Rounded to the millisecond in the log and in the times of fired events; the playlist itself
    // moves with the unrounded `t`.
    pedido.t = std::round(t * 1000) / 1000;
    pedido.consulta = p.consulta;
    pedido.parametros = leer_consulta(p.consulta);
    std::string accion = pedido.parametro("action");
    // "action=schedule&type=run" becomes "schedule/run", and "cmd=next", with no action, becomes
    // "next".
    if (accion == "schedule")
        pedido.que = "schedule/" + pedido.parametro("type");
    else if (!accion.empty())
        pedido.que = accion;
    else if (!pedido.parametro("cmd").empty())
        pedido.que = pedido.parametro("cmd");

    // Copied under the lock and called without it, so these functions may use the simulator's own
    // methods, which lock the same mutex.
    Intercepcion intercepcion;
    std::function<void(const PedidoRadioBoss&)> observador;
    bool callado;
    {
        std::lock_guard l(e_->m);
        // Logged before anything can answer, so requests left in silence, intercepted or refused
        // for their password are counted too.
        e_->pedidos.push_back(pedido);
        e_->llegada.notify_all();
        intercepcion = e_->intercepcion;
        observador = e_->op.observador;
        callado = e_->callado;
    }
    if (observador) observador(pedido);
    if (callado) return RespuestaFalsa::callar();
    if (intercepcion)
        if (auto r = intercepcion(pedido)) return *r;

    std::lock_guard l(e_->m);
    // Checked after the interceptor, which can therefore answer a request whatever its password.
    if (pedido.parametro("pass") != e_->op.clave) return e_->rechazo;
    return e_->atender(pedido, t);
}

// Keeps the play state: a playing list goes on with the first new track from 0, and a paused or
// stopped one stays so at 0. An empty list is stopped.
void RadioBossSimulado::poner_lista(std::vector<PistaSimulada> pistas) {
    std::lock_guard l(e_->m);
    e_->lista = std::move(pistas);
    e_->actual = 0;
    e_->pos_fija = 0;
    e_->inicio = ahora();
    e_->reanudar_en.reset();
    if (e_->lista.empty()) e_->estado = "stop";
}

void RadioBossSimulado::reproducir() {
    std::lock_guard l(e_->m);
    double t = ahora();
    e_->avanzar(t);
    if (e_->lista.empty() || e_->estado == "play") return;
    // Moves the start back by the saved position, so playback continues where it was left.
    // Resuming by hand also cancels the end of an overlay's pause.
    e_->inicio = t - e_->pos_fija / 1000;
    e_->estado = "play";
    e_->reanudar_en.reset();
}

void RadioBossSimulado::pausar() {
    std::lock_guard l(e_->m);
    double t = ahora();
    e_->avanzar(t);
    // Must be read before the state changes, because pos() follows the clock just while playing.
    if (e_->estado == "play") e_->pos_fija = e_->pos(t);
    if (e_->estado != "stop") e_->estado = "pause";
    // Turns an overlay's pause into one made by hand, which does not end with the voice.
    e_->reanudar_en.reset();
}

void RadioBossSimulado::detener() {
    std::lock_guard l(e_->m);
    e_->avanzar(ahora());
    e_->estado = "stop";
    e_->pos_fija = 0;
    e_->reanudar_en.reset();
}

void RadioBossSimulado::siguiente() {
    std::lock_guard l(e_->m);
    double t = ahora();
    e_->avanzar(t);
    e_->mover_a_siguiente(t);
}

void RadioBossSimulado::ir_a(long long pos_ms) {
    std::lock_guard l(e_->m);
    double t = ahora();
    e_->avanzar(t);
    // While playing, the position follows from the start time: 30000 ms at 100 s puts the start at
    // 70 s. Otherwise it is saved for when playback resumes.
    if (e_->estado == "play")
        e_->inicio = t - pos_ms / 1000.0;
    else
        e_->pos_fija = static_cast<double>(pos_ms);
}

void RadioBossSimulado::poner_cruce(long long ms) {
    std::lock_guard l(e_->m);
    // Changes already due happen with the old crossfade before the new one is set.
    e_->avanzar(ahora());
    e_->op.cruce_ms = ms;
}

std::vector<PistaSimulada> RadioBossSimulado::lista() const {
    std::lock_guard l(e_->m);
    // Even this const reader moves the playlist up to the clock; the state sits behind a pointer,
    // so constness does not reach it.
    e_->avanzar(ahora());
    return e_->lista;
}

ReproduccionSimulada RadioBossSimulado::reproduccion() const {
    std::lock_guard l(e_->m);
    double t = ahora();
    e_->avanzar(t);
    ReproduccionSimulada r;
    r.estado = e_->estado;
    r.indice = e_->actual;
    r.en_pausa_por_evento = e_->reanudar_en.has_value();
    // When stopped or empty, position, length and file keep their defaults. The index counts from
    // 0, unlike the position in the playback reply.
    if (!e_->lista.empty() && e_->estado != "stop") {
        r.pos = static_cast<long long>(std::floor(e_->pos(t)));
        r.len = e_->lista[e_->actual].largo_ms;
        r.archivo = e_->lista[e_->actual].archivo;
    }
    if (auto* s = e_->pista(1)) r.siguiente = s->archivo;
    return r;
}

// Applies to files inserted or events run from now on; tracks already in the list keep their
// length.
void RadioBossSimulado::poner_largo(const std::string& archivo, long long ms) {
    std::lock_guard l(e_->m);
    e_->largos[archivo] = ms;
}

// Adds an event as the station's own, even while the scheduler ignores requests to add. Its fields
// are not read back from the element, so the level and names must be the same in both. Returns the
// new id.
std::string RadioBossSimulado::agregar_evento_emisora(const std::string& tarea,
                                                      const std::string& archivo) {
    std::lock_guard l(e_->m);
    EventoSimulado e;
    e.id = std::to_string(e_->proximo_id++);
    e.tarea = tarea;
    e.archivo = archivo;
    e.nivel = 100;
    e.elemento = "<item EnabledEvent=\"True\" UseDate=\"False\" Imm=\"False\" FileName=\"" +
                 escapar(archivo) + "\" MuteLev=\"100\" PausePlaylist=\"False\" TaskName=\"" +
                 escapar(tarea) + "\" Hours=\"000000001000000000000000\" Days=\"1111111\" " +
                 "Time=\"2000-01-01 08:00:00\" />";
    e_->eventos.push_back(e);
    return e.id;
}

void RadioBossSimulado::programador(bool activo) {
    std::lock_guard l(e_->m);
    e_->programador = activo;
}

std::vector<EventoSimulado> RadioBossSimulado::eventos() const {
    std::lock_guard l(e_->m);
    return e_->eventos;
}

std::vector<DisparoSimulado> RadioBossSimulado::disparos() const {
    std::lock_guard l(e_->m);
    return e_->disparos;
}

std::vector<std::string> RadioBossSimulado::borrados() const {
    std::lock_guard l(e_->m);
    return e_->borrados;
}

bool RadioBossSimulado::microfono() const {
    std::lock_guard l(e_->m);
    return e_->mic;
}

void RadioBossSimulado::poner_microfono(bool abierto) {
    std::lock_guard l(e_->m);
    e_->mic = abierto;
}

std::vector<PedidoRadioBoss> RadioBossSimulado::pedidos() const {
    std::lock_guard l(e_->m);
    return e_->pedidos;
}

std::vector<PedidoRadioBoss> RadioBossSimulado::pedidos(const std::string& que) const {
    std::lock_guard l(e_->m);
    std::vector<PedidoRadioBoss> r;
    for (auto& p : e_->pedidos)
        if (p.que == que) r.push_back(p);
    return r;
}

// `n` is the total since the simulator was made, as the log is not emptied, so it returns at once
// if that many have come. The limit is in real seconds, not engine-clock ones; false means it ran
// out.
bool RadioBossSimulado::esperar_pedidos(size_t n, double limite_real) const {
    std::unique_lock l(e_->m);
    return e_->llegada.wait_for(l, std::chrono::duration<double>(limite_real),
                                [&] { return e_->pedidos.size() >= n; });
}

// An empty function removes the interceptor. A request that has already taken its copy still uses
// the old one.
void RadioBossSimulado::interceptar(Intercepcion f) {
    std::lock_guard l(e_->m);
    e_->intercepcion = std::move(f);
}

void RadioBossSimulado::callar(bool si) {
    std::lock_guard l(e_->m);
    e_->callado = si;
}

void RadioBossSimulado::poner_rechazo(RespuestaFalsa r) {
    std::lock_guard l(e_->m);
    e_->rechazo = std::move(r);
}

}  // namespace ondivox::pruebas
