// The station's ads (anuncios.json): saving them from the page, the list the page shows,
// airing one, and the loop that airs every active ad at each of its slots.
//
// Three writers share the list: the page's saves, the loop taking a slot (`ultima`) and an
// airing that had to make the voice again. Each writes under LOCK from the record as stored at
// that moment, changing only its own fields, so none of them undoes another.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/hilos.h"
#include "core/json.h"
#include "core/momento.h"
#include "core/registros.h"

namespace ondivox {

inline constexpr size_t MAX_NOMBRE_ANUNCIO = 80;
// A slot is still caught this many seconds after its time; later it passes without a trace.
inline constexpr double MARGEN_FRANJA = 8;

// The stored list; empty when missing, unreadable or not a list.
Json leer_anuncios();
// Stores `a` in place of every record with its id, at the end of the list.
void guardar_anuncio(const Json& a);
// Under LOCK: hands the stored record with that id to `cambiar`, and saves it with
// guardar_anuncio when `cambiar` returns true. False when no record has that id (a deleted ad
// is never brought back).
bool cambiar_anuncio(const Json& id, const std::function<bool(Json&)>& cambiar);

// POST /api/anuncios: the page's record made into a stored one (voice made when needed).
Json anuncio_de_pagina(const Json& cuerpo, const Json& ajustes);
// GET /api/anuncios: every ad with `proxima` and `url`, by lower-case name, ties as stored.
Json lista_anuncios(const Json& ajustes);
// POST /api/anuncios/{id}/aire: {ok: true, espera}.
Json aire_anuncio(const std::string& id, const Json& ajustes);

// Airs the ad now in its mode: "ok" or "espera", as the dispatcher answers. A scheduled airing
// is tested against the ad's no-talk windows once more at its moment on air; a manual one
// (`motivo` containing "manual") is not.
std::string emitir_anuncio(const Json& a, const std::string& motivo, const Json& ajustes);

// "YYYY-MM-DD HH:MM:SS", the key under which a slot is taken.
std::string clave_franja(const Momento& t);
// Takes the slot `clave` for the ad: writes `ultima` on the stored record. False when the ad
// is gone or already holds that slot (in either form), so it must not air.
bool tomar_franja(const Json& id, const std::string& clave, const std::string& clave_corta);

// The airing of an ad the loop found due; by default emitir_anuncio in a thread of its own.
using Emision = std::function<void(const Json& anuncio)>;
// One pass of the loop at station time `ahora`.
void ciclo_programador(const Json& ajustes, const Momento& ahora, const Emision& emitir);
// Starts the loop: a pass every second, the settings read afresh on each.
Bucle hilo_programador();

}  // namespace ondivox
