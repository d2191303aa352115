// The variety note of the texts the announcer says most: the words and openings it has worn
// out lately, and a fresh angle to try, so that an announcer who speaks every few minutes does
// not keep repeating itself.
#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ondivox {

// The angles, in this order: the first is the only one about facts.
extern const std::array<std::string, 10> ANGULOS;
// Common words never reported as worn.
extern const std::set<std::string> _COMUNES;

// The note for a text of kind `tipo` (possibly empty, normally led by a blank). `previas`: the
// instructions so far; `nombres`: artist and title words never reported as worn. Reads the
// announcer's recent texts and the on-air history; the station name comes from `conf`.
std::string variedad(const Json& conf, std::string_view tipo, std::string_view previas,
                     std::string_view nombres);

}  // namespace ondivox
