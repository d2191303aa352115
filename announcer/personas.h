// Announcer personas and their shifts: who is on air now, the announcer settings while a
// shift is on, and which persona, voice, hint and gain a programmed section speaks with.
// `ajustes` is the settings record the caller's pass read once.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "core/momento.h"

namespace ondivox {

// A photo is kept only as an image data URL shorter than this many characters.
inline constexpr size_t MAX_FOTO = 400000;
inline constexpr size_t MAX_NOMBRE_PERSONA = 40;

// The stored persona list, in the order of saving; empty when missing, unreadable or not a list.
Json leer_personas();
// Saves one persona from the page's record (the ten fields, in order) and returns it. An edited
// persona replaces its old record and moves to the end of the list.
Json guardar_persona(const Json& cuerpo);

// The persona with that id, or an empty record when `pid` is empty or names nobody.
Json persona(const Json& pid);

struct Turno {
    std::optional<long long> indice;  // in turnos.lista; absent: no shift on air
    Json registro = nullptr;
};
// The first active shift of an existing persona whose window holds the moment.
Turno turno_vigente(const Momento& momento, const Json& ajustes);
// The persona_id of the shift on air, or null.
Json persona_turno(const Momento& momento, const Json& ajustes);

// The configured `auto` with the shift on air now laid over it, plus `estilo_turno` and
// `ganancia_turno`. A change of shift since the last call (by any thread) sets AUTO's ultima
// once: to 0 when a shift came on, to now when none is on any more.
Json auto_efectivo(const Json& ajustes);

// Notes in AUTO the shift on air (its index, or absent) and, when it changed since the last
// note, sets ultima as auto_efectivo does. True only for the one caller that saw the change.
bool anotar_turno(std::optional<long long> indice);

// For the status: {nombre, hasta, indice, cada} of the shift on air now, or null.
Json turno_actual(const Json& ajustes);

struct Locutor {
    Json persona_id = nullptr;
    Json persona = Json::object();
    Json voz_id = nullptr;
    std::string intencion;
    Json ganancia = 0;
};
// Who speaks a programmed section whose settings record is `conf`.
Locutor _locutor_de(const Json& conf, const Json& ajustes);

}  // namespace ondivox
