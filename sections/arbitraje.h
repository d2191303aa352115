// Who has the air: programmed sections go before the automatic announcer.
#pragma once

#include <string>

#include "core/json.h"
#include "core/momento.h"

namespace ondivox {

// Whether a section is being prepared, has a live worker, waits on air as a pending
// "Programación" item, or (with `margen` > 0) is due within `margen` seconds or was due in
// the last 59 s. Sections stepping more often than every 30 minutes never hold in advance.
// `ajustes` is the caller's settings record, read only when `margen` > 0.
bool prog_ocupado(double margen, const Json& ajustes, const Momento& ahora);
// The margin of the announcer loops before they start an intervention.
inline constexpr double MARGEN_PROG = 180;

// A section is about to air: the announcer's waiting items give way, except song
// presentations and song stories. One history entry per item cancelled here.
void ceder_automatico(const std::string& seg);

// Whether the key is one of the sections that can be programmed (SEGMENTOS_PROG).
bool es_seccion(const std::string& clave);

// Whether the section has an active schedule of its own (and so leaves the rotation).
bool seg_programado(const std::string& seg, const Json& ajustes);

}  // namespace ondivox
