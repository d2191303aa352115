// The on-air history, the engine's one log: historial.json, newest first, at most 400.
#pragma once

#include <string>

#include "core/json.h"

namespace ondivox {

// Adds one entry under LOCK. `modo`: a key of MODOS is stored as its label; anything else
// (empty text, null, another text) as given. Raises what its write raises.
void log(const std::string& tipo, const std::string& texto, const Json& modo = "", bool ok = true,
         const std::string& error = "");

}  // namespace ondivox
