// Overlay events: events of RadioBoss's own scheduler that the engine adds for one voice file
// and fires at once, so the voice plays above the lowered music or with the playlist paused.
// The engine's events carry the task name TAREA, which tells them from the station's own.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/protegido.h"

namespace ondivox {

inline constexpr std::string_view TAREA = "Ondivox";

// How long a fired event stays in RadioBoss: deleting one that still plays cuts the voice.
inline constexpr double VIDA_EVENTO = 900;

struct EventosPropios {
    // Event id -> when the engine added it, replaced by when it fired it (seconds since the
    // epoch). Memory only: after a restart the start-up clean-up deletes every own event.
    std::map<std::string, double> CREADOS;
    // Prepared and neither fired nor deleted: the routine clean-up leaves these alone.
    std::set<std::string> RESERVADOS;
};
// Held only while the map and the set are read or changed, never across a request.
extern Protegido<EventosPropios>& EVENTOS;

// The scheduler element for one voice file: one line, 33 attributes in RadioBoss's order.
std::string elemento_evento(const std::string& archivo, long long nivel, bool pausar);
// A text as an XML attribute value with its own quotes: "..." or, when it holds a double
// quote and no apostrophe, '...'.
std::string valor_atributo_xml(std::string_view t);
// The ids of the engine's own events in a scheduler list reply, in its order. The reply is
// scanned as text: RadioBoss's list is not always well-formed XML.
std::vector<std::string> ids_propios(std::string_view lista);

// The own events that RadioBoss lists now; empty when the list request fails.
std::vector<std::string> _eventos_propios(const Json& conf);
// Deletes own events: with `todos` every one, else those not reserved whose stamp is more
// than VIDA_EVENTO old (an unknown id counts as stamped at the epoch). Never fails.
void _limpiar_eventos(const Json& conf, bool todos = false);
// Adds the event for `archivo` without firing it, reserves it and returns its id. Raises
// ErrorUsuario when RadioBoss does not list it, or the add request's error. Preparations
// run one at a time, so two never take the same event and no clean-up deletes an event
// that another has added and not reserved yet.
std::string _preparar_overlay(const Json& conf, const std::string& archivo, long long nivel,
                              bool pausar = false);
// Fires a prepared event with one request; the id is released and stamped with the firing
// time even when the request fails, and then the failure is raised.
void _correr_overlay(const Json& conf, const std::string& ev);
// Prepares and fires at once.
void _overlay(const Json& conf, const std::string& archivo, long long nivel, bool pausar = false);
// Deletes a prepared event that will not be fired. Never fails.
void _borrar_evento(const Json& conf, const std::string& ev);

// Start-up job: a thread that deletes every own event RadioBoss lists, whatever playout
// program is configured; nothing happens when RadioBoss does not answer.
void limpiar_eventos_al_arrancar();

}  // namespace ondivox
