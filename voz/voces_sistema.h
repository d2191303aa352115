// Choosing among the voices that the system carries (the Windows build speaks with them): which
// are Spanish and of which Spanish, the one that speaks for an id, and a delivery on their
// scales. Plain rules, the same on every system.
#pragma once

#include <string>
#include <vector>

#include "platform/voces.h"
#include "voz/habla.h"

namespace ondivox::voz {

// The Spanish voices among `voces`, in their order.
std::vector<plataforma::VozDelSistema> solo_espanolas(std::vector<plataforma::VozDelSistema> voces);

// "es" for Spain's language ids, "es-419" for every other Spanish one.
std::string idioma_de(unsigned langid);

// The id of the voice that speaks for `id` among Spanish `voces`: that very voice, or for "es"
// and "es-419" the first of that Spanish, else the first of any; "" when none does.
std::string voz_para(const std::vector<plataforma::VozDelSistema>& voces, const std::string& id);

// A delivery on espeak-ng's scales, as SAPI's rate and pitch.
plataforma::Locucion locucion_de(const Entonacion& e);

}  // namespace ondivox::voz
