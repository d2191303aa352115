// The automatic announcer's thread: when to speak. With RadioBoss it presents between songs
// once the interval has passed and a new next song is known; with other playout programs it
// speaks over the beginning of a song that has just started.
#pragma once

#include "core/hilos.h"
#include "core/json.h"

namespace ondivox {

inline constexpr double PERIODO_AUTO_RB = 10;
inline constexpr double PERIODO_AUTO_LOCAL = 2;
// A song counts as just started for this many seconds after its line appeared.
inline constexpr double CANCION_NUEVA = 15;

// One check of the RadioBoss loop with the settings of this pass.
void auto_radioboss(const Json& ajustes);
// One check of the loop for playout programs without remote control.
void auto_local(const Json& ajustes);

// Starts the announcer thread; each pass reads the settings afresh and picks its loop.
Bucle hilo_auto();

}  // namespace ondivox
