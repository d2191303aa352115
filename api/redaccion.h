// The studio's writer: a text asked of the voice service with the station's writing context.
#pragma once

#include "api/respuesta.h"

namespace ondivox {

class Manejador;

// POST "/api/redactar": the body (without `persona_id`) over the writing context of that
// persona and of the shift on air; the writer's reply, its time-of-day words set right.
Respuesta ruta_redactar(Manejador& m);

}  // namespace ondivox
