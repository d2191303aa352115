// Waits that follow RadioBoss's playback position until a moment of the song: a given time
// before its end, or its middle; and the skip of the last fraction of a song that a voice
// between two songs has replaced. They run in the worker thread of one pending item.
#pragma once

#include <functional>
#include <string>

#include "core/json.h"
#include "core/registros.h"
#include "onair/reproduccion.h"

namespace ondivox {

// Without any playback data for longer than this, a wait gives up and cancels its item.
inline constexpr double SIN_DATOS_MAXIMO = 600;

// One playback request, read. Every failure (no answer, error reply, no XML) is raised.
InfoReproduccion _reproduccion(const Json& conf);

// Waits until `ms` (plus the learned crossfade when `cruce`) are left in the current song.
// True at the moment, also when the song changed or stopped first; false when the item was
// cancelled or no playback data came for SIN_DATOS_MAXIMO (the item is then cancelled).
// Writes the item's pista, falta and resto; `preparar` runs at most once, 8 s before, and
// catches its own failures (one that escapes ends the wait with it).
bool _esperar_restante(const Json& conf, long long ms, Pendiente& pend,
                       const std::function<void()>& preparar = {}, bool cruce = false);
// Waits for the middle of the current song, or of the next one when that is more than 15 s
// past. Same results; `preparar` runs at most once, within the last 8 s before the middle.
bool _esperar_mitad(const Json& conf, Pendiente& pend, const std::function<void()>& preparar = {});

// Arms the skip for a voice just fired between two songs: shortly before the voice ends, if
// `pista` still plays with no more than `resto_ms` plus 3 s left, RadioBoss moves on to the
// next song. Nothing happens when the voice has no measurable length or `pista` is empty;
// no failure is ever reported.
void _saltar_resto(const Json& conf, const std::string& archivo, const std::string& pista,
                   long long resto_ms);

}  // namespace ondivox
