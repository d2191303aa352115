#include "hora/anunciador.h"

#include <exception>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/historial.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/tiempo.h"
#include "hora/texto_hora.h"
#include "schedule/intervalos.h"
#include "schedule/pausas.h"
#include "service/voz.h"

namespace ondivox {

Protegido<EstadoHora> HORA;

namespace {

constexpr double ANTELACION = 25;  // seconds before its slot an announcement is made
constexpr double DISPARO = 0.3;    // seconds before its slot it is fired, at most
constexpr double PASO = 0.2;
constexpr double CERCA = 2 * 86400;  // slots this close are placed on the real clock

// The persona record of an id in personas.json; an empty record for none.
Json persona_de(const Json& pid) {
    if (!verdadero(pid)) return Json::object();
    Json lista = leer_json("personas", Json::array());
    if (lista.is_array())
        for (auto& p : lista)
            if (p.is_object() && campo(p, "id") == pid) return p;
    return Json::object();
}

// The persona of the shift on air at `momento`, or null: the first active shift, of a persona
// that still exists, whose window holds the moment.
Json persona_del_turno(const Json& conf, const Momento& momento) {
    const Json& turnos = campo(conf, "turnos");
    if (!verdadero(campo(turnos, "activo"))) return nullptr;
    const Json& lista = campo(turnos, "lista");
    if (!lista.is_array()) return nullptr;
    Json personas = leer_json("personas", Json::array());
    auto existe = [&](const Json& pid) {
        if (personas.is_array())
            for (auto& p : personas)
                if (campo(p, "id") == pid) return true;
        return false;
    };
    for (auto& t : lista) {
        const Json& activo = campo(t, "activo");
        if (!activo.is_null() && !verdadero(activo)) continue;
        const Json& pid = campo(t, "persona_id");
        if (pid.is_null() || !existe(pid)) continue;
        // A shift's window is a time window like the no-talk ones.
        if (en_pausa(Json::array({t}), momento)) return pid;
    }
    return nullptr;
}

std::string texto_de_cita(const Momento& hora) {
    return hora.segundo() != 0 ? hora.hhmmss() : hora.hhmm();
}

}  // namespace

void vaciar_listo_hora() {
    HORA.con([](EstadoHora& h) {
        h.listo.reset();
        ++h.vaciados;
    });
}

std::pair<std::string, std::string> generar_hora(const Momento& dt) {
    Json c = cfg();
    const Json& h = campo(c, "hora");
    const Json& con_nombre = campo(h, "emisora");
    std::string emisora =
        con_nombre.is_null() || verdadero(con_nombre) ? texto_de(c, "emisora") : "";
    bool variar = campo(h, "variar") != Json(false);
    std::string texto = texto_hora(dt, emisora, variar, c);

    Json pid = nullptr;
    if (verdadero(campo(h, "usar_turno"))) pid = persona_del_turno(c, now());
    if (pid.is_null()) pid = campo(h, "persona_id");
    Json p = persona_de(pid);

    Json voz = campo(p, "voz_id");
    if (!verdadero(voz)) voz = campo(h, "voz_id");
    if (!verdadero(voz)) voz = campo(c, "voz_id");
    if (!verdadero(voz)) voz = nullptr;
    std::string intencion =
        tiene(p, "intencion") ? ondivox::texto(campo(p, "intencion")) : texto_de(h, "intencion");
    // The announcer's own gain, never the persona's: every time announcement sounds alike.
    Json ganancia = campo(h, "ganancia");
    if (ganancia.is_null()) ganancia = 0;

    HABLA.nombre = texto_de(p, "nombre");
    std::string archivo = generar_voz(texto, voz, intencion, ganancia, "audios", true);
    return {texto, archivo};
}

CitaHora cita_libre(const Json& conf, double desde) {
    const Json& h = campo(conf, "hora");
    auto intervalo = static_cast<double>(seg_intervalo(h, 60, 60));
    CitaHora cita = proxima_cita(desde, intervalo);
    for (int i = 0; i < MAX_SALTOS_HORA && pausa_activa(h, cita.hora, conf); ++i) {
        if (cita.instante - desde < CERCA) {
            cita = proxima_cita(cita.instante, intervalo);
        } else {
            // Far ahead only the wall time is shown; each pass works it out exactly once it
            // comes near. Asking the clock's offset for every held slot of months ahead would
            // cost thousands of zone lookups a pass.
            Momento hora = proxima_hora(cita.hora, intervalo);
            cita = {hora, cita.instante + (hora.t - cita.hora.t)};
        }
    }
    return cita;
}

double paso_hora(const Json& conf, const PrepararHora& preparar, const EmitirHora& emitir) {
    const Json& h = campo(conf, "hora");
    if (!verdadero(campo(h, "activo"))) {
        HORA.con([](EstadoHora& e) { e.proxima.reset(); });
        return PASO;
    }
    CitaHora cita = cita_libre(conf, ahora());
    // The slot is measured on the real clock: across a change of the station clock the
    // wall-clock difference would be an hour out.
    double resto = cita.instante - ahora();
    std::string modo = texto_de(h, "modo");

    std::optional<std::uint64_t> preparar_desde;
    HORA.con([&](EstadoHora& e) {
        e.proxima = texto_de_cita(cita.hora);
        if (resto <= ANTELACION && (!e.listo || !(e.listo->cita == cita)))
            preparar_desde = e.vaciados;
    });
    if (preparar_desde) {
        ListoHora listo{cita, std::nullopt, std::nullopt};
        std::optional<std::string> fallo;
        try {
            auto [texto, archivo] = preparar(cita.hora);
            listo.texto = texto;
            listo.archivo = archivo;
        } catch (const std::exception& ex) {
            fallo = ex.what();
        }
        HORA.con([&](EstadoHora& e) {
            // Settings saved meanwhile: the next pass makes it again with them.
            if (e.vaciados == *preparar_desde) e.listo = listo;
        });
        // After the slot is marked: a history that cannot be written must not have the
        // voicing asked again five times a second.
        if (fallo) log(tipos::HORA_EXACTA, cita.hora.hhmm(), modo, false, *fallo);
    }

    // Read again: a preparation takes seconds, and a slot that has come is never aired late.
    resto = cita.instante - ahora();
    std::optional<ListoHora> disparo;
    HORA.con([&](EstadoHora& e) {
        if (e.listo && e.listo->cita == cita && e.listo->archivo && resto > 0 && resto <= DISPARO) {
            disparo = e.listo;
            e.listo = ListoHora{cita, std::nullopt, std::nullopt};
        }
    });
    if (!disparo) return PASO;
    try {
        emitir(conf, *disparo->archivo, modo.empty() ? "ahora_encima" : modo,
               disparo->texto.value_or(""), campo(h, "nivel_musica"));
    } catch (const std::exception&) {
        // The dispatcher has written the failure to the history.
    }
    return 1 + PASO;
}

}  // namespace ondivox
