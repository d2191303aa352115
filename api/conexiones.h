// The settings page's tests of the outside: the now-playing file, the mixer and its ducking,
// RadioBoss, and RadioBoss's microphone.
#pragma once

#include "api/respuesta.h"

namespace ondivox {

class Atenuador;
class Manejador;

// The ducker these routes use: the engine's ATEN unless a test gives another (nullptr puts
// ATEN back).
void usar_atenuador_de_rutas(Atenuador* aten);

// How long the ducking test keeps the music lowered, in seconds.
inline constexpr double ESPERA_ATENUAR = 3;

// POST /api/local/probar, /api/local/sesiones, /api/local/atenuar, /api/rb/probar,
// /api/rb/mic.
Respuesta probar_archivo_sonando(Manejador& m);
Respuesta sesiones_de_audio(Manejador& m);
Respuesta probar_atenuar(Manejador& m);
Respuesta probar_radioboss(Manejador& m);
Respuesta microfono_radioboss(Manejador& m);

}  // namespace ondivox
