/*
 * Airs a voice through RadioBoss's scheduler by adding an event for the file, finding the id it
 * was listed under, and firing that id, either at once or later. Preparation first removes expired
 * own events, then compares the lists taken before and after the add, because the id is learned
 * only from that difference. The new id is stamped and reserved in EVENTOS, and firing or deleting
 * it ends the reservation. PREPARACION serialises preparations and explicit clean-ups over all
 * their requests, while the lock of EVENTOS covers only the bookkeeping between requests.
 */
#include "onair/eventos.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "core/configuracion.h"
#include "core/errores.h"
#include "core/hilos.h"
#include "core/tiempo.h"
#include "onair/radioboss.h"

namespace ondivox {

// Never destroyed: detached threads (the start-up job, workers) may still use them at exit.
Protegido<EventosPropios>& EVENTOS = *new Protegido<EventosPropios>();

namespace {

// One preparation (or explicit clean-up) at a time. A turn, not a mutex held across
// requests: the flag's mutex is held only to read or change the flag.
class Turno {
  public:
    void tomar() {
        std::unique_lock l(m_);
        // The wait gives up m_ while it sleeps and tests ocupado_ again on waking, so a spurious
        // wake-up takes no turn. The flag is set under the same lock, which keeps two waiters from
        // both entering.
        libre_.wait(l, [&] { return !ocupado_; });
        ocupado_ = true;
    }
    void soltar() {
        {
            std::lock_guard l(m_);
            ocupado_ = false;
        }
        // One waiter is enough, since only one can take the turn; notifying outside the block lets
        // it lock m_ at once.
        libre_.notify_one();
    }

  private:
    std::mutex m_;  // guards ocupado_
    std::condition_variable libre_;
    bool ocupado_ = false;
};

Turno& PREPARACION = *new Turno();

// Holds the turn for a scope, so that an exception from a request or from a refused event still
// gives it back. The turn is not re-entrant: a thread that takes it twice waits for itself
// forever.
struct EnTurno {
    EnTurno() { PREPARACION.tomar(); }
    ~EnTurno() { PREPARACION.soltar(); }
    EnTurno(const EnTurno&) = delete;
    EnTurno& operator=(const EnTurno&) = delete;
};

bool es_blanco(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The first `Id="..."` with at least one character between the quotes; "" when none.
std::string id_de(std::string_view etiqueta) {
    constexpr std::string_view ID = "Id=\"";
    // Searching on from i + 1 passes over an empty Id="" and tries a later one in the same tag.
    for (size_t i = etiqueta.find(ID); i != std::string_view::npos; i = etiqueta.find(ID, i + 1)) {
        size_t desde = i + ID.size();
        size_t hasta = etiqueta.find('"', desde);
        if (hasta == std::string_view::npos) return "";
        if (hasta > desde) return std::string(etiqueta.substr(desde, hasta - desde));
    }
    return "";
}

// The caller must already hold the turn. Each id is judged under the lock of EVENTOS, but its
// delete request runs after the lock is released.
void limpiar(const Json& conf, bool todos) {
    for (const std::string& id : _eventos_propios(conf)) {
        bool borrar = EVENTOS.con([&](EventosPropios& e) {
            if (todos) return true;
            if (e.RESERVADOS.count(id)) return false;
            auto it = e.CREADOS.find(id);
            double sello = it == e.CREADOS.end() ? 0 : it->second;
            // An event fired 600 s ago stays, as 600 is not above 900; an id without a stamp gives
            // the whole time since the epoch and goes.
            return ahora() - sello > VIDA_EVENTO;
        });
        if (!borrar) continue;
        try {
            rb_borrar_evento(conf, id);
        } catch (const std::exception&) {
            // If it is still there, the next clean-up finds it without a stamp.
        }
        EVENTOS.con([&](EventosPropios& e) { e.CREADOS.erase(id); });
    }
}

}  // namespace

// Works character by character, so the ampersands it writes are not escaped again. Line breaks and
// tabs become character references, which keeps the element on one line and saves them from XML's
// attribute normalisation.
std::string valor_atributo_xml(std::string_view t) {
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
            case '\n':
                r += "&#10;";
                break;
            case '\r':
                r += "&#13;";
                break;
            case '\t':
                r += "&#9;";
                break;
            default:
                r += c;
        }
    }
    bool comillas = r.find('"') != std::string::npos;
    bool apostrofo = r.find('\'') != std::string::npos;
    if (!comillas) return "\"" + r + "\"";
    if (!apostrofo) return "'" + r + "'";
    std::string e;
    // Reached only when the text holds both kinds of quote: a"b'c becomes "a&quot;b'c".
    for (char c : r) e += c == '"' ? std::string("&quot;") : std::string(1, c);
    return "\"" + e + "\"";
}

std::string elemento_evento(const std::string& archivo, long long nivel, bool pausar) {
    // Adds quotes without escaping, so it suits only fixed texts and numbers; the file name goes
    // through valor_atributo_xml instead.
    auto q = [](std::string_view v) { return "\"" + std::string(v) + "\""; };
    // A vector keeps the attributes in the order written here, which a map would sort by name.
    const std::vector<std::pair<const char*, std::string>> atributos = {
        {"EnabledEvent", q("True")},
        {"UseDate", q("True")},
        {"EveryYear", q("False")},
        {"Imm", q("True")},
        {"Above", q("True")},
        {"FileName", valor_atributo_xml(archivo)},
        {"MuteLev", q(std::to_string(nivel))},
        {"DelPrev", q("False")},
        {"DoNotRunIfStopped", q("False")},
        {"bRepeat", q("False")},
        {"nRepeatPer", q("60")},
        {"DoNotMarkAsScheduled", q("False")},
        {"nRepeat", q("1")},
        {"RepeatLimit", q("False")},
        {"TimeToStart", q("")},
        {"Shuffle", q("False")},
        {"PausePlaylist", q(pausar ? "True" : "False")},
        {"UseWeeks", q("False")},
        {"Enqueue", q("False")},
        {"DelTaskAction", q("0")},
        {"DelTaskUseDate", q("False")},
        {"TaskName", q(TAREA)},
        {"ClearMainPlaylist", q("False")},
        {"UseDaysOfWeek", q("False")},
        {"Hours", q(std::string(24, '0'))},
        {"Minutes", q("0")},
        {"Seconds", q("0")},
        {"TimeType", q("0")},
        {"TaskNameAsTitle", q("False")},
        {"Days", q("1111111")},
        {"Weeks", q("00000")},
        {"Time", q("2000-01-01 00:00:00")},
        {"DelTaskTime", q("2000-01-01 00:00:00")},
    };
    std::string r = "<item";
    for (auto& [nombre, valor] : atributos) r += std::string(" ") + nombre + "=" + valor;
    return r + " />";
}

std::vector<std::string> ids_propios(std::string_view lista) {
    // Must match the text that elemento_evento writes for TaskName, double quotes included;
    // otherwise the engine no longer recognises its own events.
    const std::string marca = "TaskName=\"" + std::string(TAREA) + "\"";
    std::vector<std::string> ids;
    size_t i = 0;
    while ((i = lista.find("<item", i)) != std::string_view::npos) {
        size_t tras = i + 5;
        // Requiring a blank after the name keeps a longer tag such as <items> from counting as an
        // item.
        if (tras >= lista.size() || !es_blanco(lista[tras])) {
            i = tras;
            continue;
        }
        size_t fin = lista.find('>', tras);
        // A last tag cut off before its '>' is dropped, and the ids found so far are still
        // returned.
        if (fin == std::string_view::npos) break;
        std::string_view etiqueta = lista.substr(i, fin + 1 - i);
        if (etiqueta.find(marca) != std::string_view::npos) {
            std::string id = id_de(etiqueta);
            if (!id.empty()) ids.push_back(std::move(id));
        }
        i = fin + 1;
    }
    return ids;
}

std::vector<std::string> _eventos_propios(const Json& conf) {
    try {
        return ids_propios(rb_lista_eventos(conf));
    } catch (const std::exception&) {
        // Callers cannot tell a failed request from an empty list: a clean-up then deletes
        // nothing.
        return {};
    }
}

void _limpiar_eventos(const Json& conf, bool todos) {
    EnTurno turno;
    limpiar(conf, todos);
}

std::string _preparar_overlay(const Json& conf, const std::string& archivo, long long nivel,
                              bool pausar) {
    const std::string elemento = elemento_evento(archivo, nivel, pausar);
    EnTurno turno;
    // Calls limpiar directly because the turn is already held here; _limpiar_eventos would wait
    // for it forever.
    limpiar(conf, false);
    // With 4 and 7 listed before the add and 4, 7 and 9 after it, the new event is 9. The clean-up
    // comes first, so its deletions do not fall between the two lists.
    const std::vector<std::string> antes = _eventos_propios(conf);
    rb_agregar_evento(conf, elemento);
    const std::vector<std::string> despues = _eventos_propios(conf);

    // Choosing and reserving happen under one lock, so no other thread changes the records in
    // between. The search runs from the end of the list, so of several unknown ids the last one
    // listed is taken.
    return EVENTOS.con([&](EventosPropios& e) {
        // An id the engine already holds is never new, also when the first list failed and
        // every listed event looks new: firing it would air another voice.
        auto nuevo = std::find_if(despues.rbegin(), despues.rend(), [&](const std::string& id) {
            return std::find(antes.begin(), antes.end(), id) == antes.end() &&
                   !e.CREADOS.count(id) && !e.RESERVADOS.count(id);
        });
        if (nuevo == despues.rend())
            throw ErrorUsuario(
                "RadioBoss no aceptó el evento. Activa su Programador o usa el modo 'cortando la "
                "canción'.");
        e.CREADOS[*nuevo] = ahora();
        e.RESERVADOS.insert(*nuevo);
        return *nuevo;
    });
}

void _correr_overlay(const Json& conf, const std::string& ev) {
    // Runs only after the request has ended. A voice prepared 1000 s ago already has an expired
    // stamp, and just its reservation keeps a clean-up from deleting it while it is being fired.
    auto soltar = [&] {
        EVENTOS.con([&](EventosPropios& e) {
            e.RESERVADOS.erase(ev);
            e.CREADOS[ev] = ahora();
        });
    };
    try {
        rb_correr_evento(conf, ev);
    } catch (...) {
        soltar();
        throw;
    }
    soltar();
}

void _overlay(const Json& conf, const std::string& archivo, long long nivel, bool pausar) {
    _correr_overlay(conf, _preparar_overlay(conf, archivo, nivel, pausar));
}

void _borrar_evento(const Json& conf, const std::string& ev) {
    // The stamp stays until the delete request is over, so a preparation running meanwhile still
    // sees the id as known and does not take it for its own new event.
    EVENTOS.con([&](EventosPropios& e) { e.RESERVADOS.erase(ev); });
    try {
        rb_borrar_evento(conf, ev);
    } catch (...) {
        // An event that survives is found without a stamp by the next clean-up.
    }
    EVENTOS.con([&](EventosPropios& e) { e.CREADOS.erase(ev); });
}

void limpiar_eventos_al_arrancar() {
    // cfg() is read inside the thread, when the job runs, and the caller does not wait for
    // RadioBoss's replies.
    lanzar_hilo("limpiar_eventos", [] { _limpiar_eventos(cfg(), true); });
}

}  // namespace ondivox
