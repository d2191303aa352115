// The section scheduler: every second it looks for sections whose slot has come and starts a
// worker for each; the workers queue on PROG_LOCK, so one section prepares, airs and waits for
// its item to leave the air before the next begins.
#pragma once

#include <functional>
#include <string>

#include "core/hilos.h"
#include "core/json.h"
#include "core/momento.h"

namespace ondivox {

// A slot is caught during this many seconds after it; later it passes without a trace.
inline constexpr double MARGEN_SECCION = 8;
// A worker holds the queue at most this long for "Programación" items still pending.
inline constexpr double ESPERA_PROGRAMACION = 3600;
// And this long more once they are gone.
inline constexpr double RESPIRO_SECCION = 2;

// Starts the worker of a section found due.
using LanzarSeccion = std::function<void(const std::string& seg, const Json& conf)>;

// One pass of the loop at station time `ahora`: every active section whose slot came in the
// last 8 s and is not taken yet takes it and, unless its no-talk window, the shift on air or
// its own earlier slot drops it, goes to `lanzar`, in stored order.
void ciclo_programacion(const Json& ajustes, const Momento& ahora, const LanzarSeccion& lanzar);

// Starts the loop: a pass every second, the settings read afresh on each; each section found
// due gets a worker of its own, which asks for PROG_LOCK before the next one is started.
Bucle hilo_programacion();

// The section worker: queues on PROG_LOCK (`en_fila` is called once it has its place), airs the
// section, holds the queue while "Programación" items are pending (at most an hour) and 2 s
// more, and restarts the announcer's interval if the section spoke. A section with nothing to
// say leaves no trace; any other failure is written to the history. Never raises.
void _emitir_seg_seguro(const std::string& seg, const Json& conf,
                        const std::function<void()>& en_fila = {});

}  // namespace ondivox
