// The settings as the page reads and saves them, and the voice list it chooses from.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "api/respuesta.h"
#include "core/json.h"
#include "core/protegido.h"

namespace ondivox {

class Manejador;

// The last voice list of the voice service and when it came (seconds since the epoch; 0:
// never). Lives in memory only.
struct CacheVoces {
    Json lista = Json::array();
    double t = 0;
};
extern Protegido<CacheVoces> VOCES_CACHE;
// How long a voice list is answered from memory, in seconds.
inline constexpr double VIDA_VOCES = 120;

// The keys a save stores as the page sends them, without checks.
extern const std::vector<std::string> CLAVES_DIRECTAS;
// The fields of a section record saved from the page, in their order.
extern const std::vector<std::string> CAMPOS_SECCION;

// The settings with the body laid over them as a save does it (everything but the password,
// which guardar_cfg protects, and the effects on other records).
void aplicar_ajustes(Json& conf, const Json& cuerpo);

// What a save holding a `hora` record does besides: the time announcer drops the
// announcement it has prepared, so the next one is made with the new settings. Set once by
// whoever owns that announcer; without it nothing else happens.
void al_guardar_hora(std::function<void()> descartar);

// GET /api/config, POST /api/config, GET /api/voces.
Respuesta leer_ajustes(Manejador& m);
Respuesta guardar_ajustes(Manejador& m);
Respuesta listar_voces(Manejador& m);

}  // namespace ondivox
