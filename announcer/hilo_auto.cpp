/*
 * A periodic check that decides whether the announcer should speak now. Each round reads the
 * settings and takes one of two paths: with RadioBoss it looks at the next track, otherwise at the
 * song now playing. Both paths copy what they need out of SONANDO, return early when a condition
 * fails, and hold a LocutorEnObra while they work. The shared AUTO state links the rounds through
 * the end of the last intervention, the busy mark and the last track handled.
 */
#include "announcer/hilo_auto.h"

#include <exception>

#include "announcer/intervencion.h"
#include "announcer/personas.h"
#include "announcer/presentadas.h"
#include "announcer/rotacion.h"
#include "core/configuracion.h"
#include "core/historial.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "onair/despacho.h"
#include "onair/sonando.h"
#include "schedule/intervalos.h"
#include "schedule/pausas.h"
#include "sections/arbitraje.h"

namespace ondivox {

namespace {

constexpr long long INTERVALO_MINIMO = 30;
constexpr long long INTERVALO_MINUTOS = 30;

// Counted from the end of the last work: with `ultima` at 1000 and an interval of 1800 seconds,
// the next turn is due from 2800.
bool intervalo_cumplido(const Json& au) {
    const double ultima = AUTO.con([](const EstadoAuto& a) { return a.ultima; });
    return ahora() - ultima >=
           static_cast<double>(seg_intervalo(au, INTERVALO_MINIMO, INTERVALO_MINUTOS));
}

bool locutor_trabajando() {
    return AUTO.con([](const EstadoAuto& a) { return a.trabajando; });
}

// Marks the announcer at work for its life; at the end the interval restarts from then.
class LocutorEnObra {
  public:
    LocutorEnObra() {
        AUTO.con([](EstadoAuto& a) { a.trabajando = true; });
    }
    // Runs on every way out, exceptions included, so the busy mark cannot stay set and block later
    // rounds. A failed attempt restarts the interval too, which keeps a lasting failure from being
    // retried at each check.
    ~LocutorEnObra() {
        const double fin = ahora();
        AUTO.con([&](EstadoAuto& a) {
            a.ultima = fin;
            a.trabajando = false;
        });
    }
    LocutorEnObra(const LocutorEnObra&) = delete;
    LocutorEnObra& operator=(const LocutorEnObra&) = delete;
};

void anotar_pista(const std::string& clave) {
    AUTO.con([&](EstadoAuto& a) { a.ultima_pista = clave; });
}

// Used for the log entry of a failure; an empty mode is written as "entre".
std::string modo_de_au(const Json& au) {
    std::string m = texto_de(au, "modo");
    return m.empty() ? "entre" : m;
}

}  // namespace

void auto_radioboss(const Json& ajustes) {
    const Json au = auto_efectivo(ajustes);
    bool ok = false;
    Json sig;
    // Copies under the mutex and lets it go, so the slow work below does not hold up whoever
    // updates the playing state.
    SONANDO.con([&](const Sonando& s) {
        ok = s.ok;
        sig = s.siguiente.is_object() ? s.siguiente : Json::object();
    });
    const std::string clave = _clave_cancion(sig);

    if (!verdadero(campo(au, "activo")) || !ok || !intervalo_cumplido(au) || locutor_trabajando())
        return;
    const Momento m = now();
    // Leaves without noting the track, so the same one can still be announced once the pause or
    // the programme is over.
    if (pausa_activa(au, m, ajustes) || prog_ocupado(MARGEN_PROG, ajustes, m)) return;
    if (texto(campo(sig, "titulo")).empty() || verdadero(campo(sig, "locucion"))) return;
    // The check comes round many times during one song; this keeps a next track from being
    // announced twice in a row.
    if (clave == AUTO.con([](const EstadoAuto& a) { return a.ultima_pista; })) return;

    // Declared outside the try, so the announcer still counts as busy while a failure is logged.
    LocutorEnObra en_obra;
    try {
        intervencion_auto();
        // Reached only on success: after an exception the track stays unmarked and may be tried
        // again once the interval has passed.
        anotar_pista(clave);
    } catch (const std::exception& e) {
        log(tipos::LOCUTOR_AUTOMATICO, "", modo_de_au(au), false, e.what());
    }
}

void auto_local(const Json& ajustes) {
    const Json au = auto_efectivo(ajustes);
    bool ok = false;
    Json act;
    std::optional<std::string> firma;
    double desde = 0;
    SONANDO.con([&](const Sonando& s) {
        ok = s.ok;
        act = s.actual;
        firma = s.firma;
        desde = s.desde.value_or(0);
    });
    if (!verdadero(campo(au, "activo")) || !ok || texto(campo(act, "titulo")).empty() ||
        locutor_trabajando())
        return;
    const Momento m = now();
    if (pausa_activa(au, m, ajustes) || prog_ocupado(MARGEN_PROG, ajustes, m)) return;
    const std::string linea = firma.value_or("");
    // Speaks only near the start of a song. An absent start was read as 0, so the song is new only
    // if ahora() itself is below CANCION_NUEVA.
    const bool nueva = ahora() - desde < CANCION_NUEVA;
    if (!nueva || !intervalo_cumplido(au) ||
        linea == AUTO.con([](const EstadoAuto& a) { return a.ultima_pista; }))
        return;

    LocutorEnObra en_obra;
    try {
        // Chosen here and not inside the intervention because the text sent on air is also built
        // from the segment.
        const std::string seg = siguiente_segmento(au, false, ajustes);
        Intervenida hecha = intervencion_auto(true, seg);
        // An empty path means there is no audio to play; the song is still noted below and is not
        // tried again.
        if (!hecha.ruta.empty())
            al_aire(ajustes, ruta_de_texto(hecha.ruta), "ahora_encima", tipos::LOCUTOR_AUTOMATICO,
                    texto_al_aire(seg, hecha.texto), campo(au, "nivel_musica"));
        anotar_pista(linea);
    } catch (const std::exception& e) {
        log(tipos::LOCUTOR_AUTOMATICO, "", "ahora_encima", false, e.what());
    }
}

Bucle hilo_auto() {
    // The value returned is the wait until the next round, so a change of player in the settings
    // also changes the rhythm without a restart.
    return lanzar_bucle("hilo_auto", PERIODO_AUTO_RB, [] {
        const Json ajustes = cfg();
        if (es_radioboss(ajustes)) {
            auto_radioboss(ajustes);
            return PERIODO_AUTO_RB;
        }
        try {
            auto_local(ajustes);
        } catch (...) {
            // The loop keeps its rhythm whatever one check does.
        }
        return PERIODO_AUTO_LOCAL;
    });
}

}  // namespace ondivox
