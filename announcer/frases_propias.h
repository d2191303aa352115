// The announcer's own short phrases, said when the service's writer is unavailable or answers
// with its plain fallback writer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/protegido.h"

namespace ondivox {

// Positions of the last 12 local phrases chosen, oldest first; one history for the three
// lists, so a station phrase also blocks the presentation phrase at its position.
extern Protegido<std::vector<size_t>> FRASES_USADAS;

// A short local phrase for the segment `seg`; `act` and `sig` are the current and next
// track records (only `titulo` and `artista` are read; null counts as no track). Station
// name and city come from `conf`, the caller's settings record.
std::string frase_propia(const std::string& seg, const Json& act, const Json& sig,
                         const Json& conf);

// A local phrase, with one history entry, when `error` looks like an outage of the writer;
// else "" and the caller lets the failure stand.
std::string texto_respaldo(const std::string& seg, const Json& act, const Json& sig,
                           const std::string& error, const Json& conf);

}  // namespace ondivox
