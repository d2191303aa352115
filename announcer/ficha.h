// The artist card: the one sentence the writer gets about the artist, either verified facts
// with an order to add no others, or an order to say nothing of origin and history.
#pragma once

#include <string>
#include <utility>

#include "core/json.h"

namespace ondivox {

// (card, swapped) for the track `p` (`artista`, `titulo`). Swapped: the title was the one that
// named a known artist, and the card speaks of it. Every card ends with one blank.
std::pair<std::string, bool> ficha_artista(const Json& p);

}  // namespace ondivox
