// One intervention of the automatic announcer from start to end: speaker, segment, text,
// voice, the announcer's recent texts and the air, unless a programmed section claims the air
// first. It also writes the sections that share the announcer's segments, and the page's test.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"

namespace ondivox {

inline constexpr const char* CEDIO_A_PROGRAMACION =
    "No salió: cedió el turno a una sección de Programación";

struct Intervenida {
    std::string texto;
    std::string ruta;  // full path of the voice file; "" when none was made
};

// `prueba`: make text and voice, air nothing. `segmento`: a segment key, else the rotation
// chooses. `conf`: a programmed section's settings record, null for the announcer's own
// interventions. Raises SinDatos for a section whose song already has its presentation, and
// whatever the writer (with no local phrase for it), the voice service or the dispatcher
// raise.
Intervenida intervencion_auto(bool prueba = false,
                              const std::optional<std::string>& segmento = std::nullopt,
                              const Json& conf = nullptr);

// The display text of an intervention on air: "[" + the segment's display name + "] " + text.
std::string texto_al_aire(const std::string& seg, const std::string& t);

}  // namespace ondivox
