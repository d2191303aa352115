// The voice service's routes, on the engine's server code with a table of their own.
#pragma once

#include <cstddef>
#include <string>

#include "api/rutas.h"
#include "core/json.h"

namespace ondivox {
class Manejador;
}

namespace ondivox::voz {

inline constexpr size_t CUERPO_MAXIMO = 64 * 1024;  // bytes of a JSON request

// Every route the engine calls: POST /api/tts, /api/redactar, /api/voces, /api/saludos,
// /api/saludos/audio, /api/saludos/estado, and GET /api/hola, the sign of life.
void rutas_de_voz(TablaRutas& t);
// The listener page: GET /oyentes and POST /oyentes/saludo ({nombre, mensaje, audio}: the
// recording as a Base64 WAV). In the service's table, and the whole table of the page's own
// server when the station opens it on another address.
void rutas_de_oyentes(TablaRutas& t);

// The request's JSON object, read up to `maximo` bytes; ErrorUsuario when it is larger, not
// UTF-8, not JSON or not an object.
Json cuerpo_json(Manejador& m, size_t maximo = CUERPO_MAXIMO);

// The name the sign of life gives.
inline constexpr const char* NOMBRE_SERVICIO = "ondivox-voz";

}  // namespace ondivox::voz
