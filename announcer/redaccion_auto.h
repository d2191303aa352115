// The text of one intervention: the writer asked with the station context, its reply fitted
// to the hour and trimmed, and the announcer's own phrases when the writer is down or answers
// with its plain fallback writer.
#pragma once

#include <string>

#include "announcer/hablante.h"
#include "announcer/pistas.h"
#include "core/json.h"

namespace ondivox {

inline constexpr double ESPERA_REDACCION_AUTO = 90;

struct EncargoAuto {
    std::string seg;
    Json act, sig;         // the tracks as SONANDO has them
    PistasLimpias pistas;  // the same, cleaned
    std::string ficha;     // the artist card, "" when none
};

// The writer's fields of the intervention, before the station context.
Json campos_redaccion(const EncargoAuto& e, const Json& au, const Json& o, const Hablante& h);

// The writer's reply made into the text to say.
std::string texto_de_respuesta(const EncargoAuto& e, const Json& respuesta, const Json& ajustes);

// The text, from the writer or from a local phrase when the failure looks like an outage;
// any other failure is raised.
std::string redactar_auto(const EncargoAuto& e, const Json& au, const Json& o, const Hablante& h,
                          const Json& ajustes);

}  // namespace ondivox
