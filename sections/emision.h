// A programmed section handed to the air, and the announcer's extra topics said through the
// section preparation.
#pragma once

#include <string>

#include "core/json.h"
#include "sections/preparacion.h"

namespace ondivox {

// Prepares the section and, unless `prueba`, airs it: the announcer's waiting items give way,
// the dispatcher gets the file as "Programación" with the section's block test at its moment
// on air (as "Programación (manual)" without one when `manual`), and a greeting is marked
// aired. The section is in PROG's `trabajando` throughout, also when it fails.
Seccion emitir_segmento(const std::string& seg, const Json& conf, const Json& ajustes,
                        bool prueba = false, bool manual = false);

// An extra topic said by the announcer on duty, with the effective announcer settings `au`:
// in the announcer's mode and music level, and not at all while a section holds the air.
// Raises SinDatos when the topic has nothing to say now.
Seccion _tema_turno(const std::string& seg, bool prueba, const Json& au, const Json& ajustes);

}  // namespace ondivox
