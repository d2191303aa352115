// Who speaks an intervention of the announcer and how: the persona, its voice, delivery hint
// and gain. `au`: the effective announcer settings; `o`: a programmed section's settings
// (an empty record for the announcer's own interventions).
#pragma once

#include "core/json.h"

namespace ondivox {

struct Hablante {
    Json persona_id = nullptr;      // null: no persona
    Json persona = Json::object();  // its record, {} without one
};

// The persona of the shift on air; else the section's; else the announcer's, unless the
// section brings a voice of its own and no persona.
Hablante hablante_de(const Json& au, const Json& o, const Json& ajustes);

// The first voice set among the persona's, the section's, the announcer's and the settings'.
Json voz_de(const Hablante& h, const Json& au, const Json& o, const Json& ajustes);
// The persona's hint when its record has one, else the announcer's.
std::string intencion_de(const Hablante& h, const Json& au);
// The persona's gain (or the announcer's); the shift's for the announcer's own
// interventions; the section's own over both. `seccion`: `o` came from a section.
Json ganancia_hablante(const Hablante& h, const Json& au, const Json& o, bool seccion);

}  // namespace ondivox
