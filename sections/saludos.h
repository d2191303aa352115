// Listeners' greetings: the service keeps them; the engine counts those that wait, lists
// them for the page, fetches their recordings, changes their state and puts them on the air.
#pragma once

#include <filesystem>
#include <string>

#include "api/respuesta.h"
#include "core/hilos.h"
#include "core/json.h"
#include "core/protegido.h"

namespace ondivox {

class Manejador;

struct EstadoSaludos {
    long long pendientes = 0;  // greetings waiting, by the service's last answer
};
// Its own mutex guards the count.
extern Protegido<EstadoSaludos> SALUDOS;

// The service's greeting list with `url_completa` added; the count follows it.
Json lista_saludos();

// Fetches greeting `id`'s recording into "audios" as "saludo_{nombre}.mp3" (`nombre`: the id
// as written, by default in decimal) and returns its path. An earlier file of that name is
// replaced whole, never left half-written.
std::filesystem::path bajar_saludo(long long id, const std::string& nombre = "",
                                   double timeout = 30);

// Tells the service a greeting's new state.
Json estado_saludo(const Json& campos);

// The count loop: the service asked every 30 s, its failures ignored.
Bucle hilo_saludos();

// Routes: GET "/api/saludos", POST "/api/saludos/estado", POST "/api/saludos/{n}/audio",
// POST "/api/saludos/aire".
Respuesta ruta_saludos(Manejador& m);
Respuesta ruta_saludos_estado(Manejador& m);
Respuesta ruta_saludo_audio(Manejador& m);
Respuesta ruta_saludo_aire(Manejador& m);

}  // namespace ondivox
