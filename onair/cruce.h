// RadioBoss's crossfade as learned from its changes of song: how many milliseconds before
// the end of a song the next one already starts. Memory only; 0 until the first measurement.
#pragma once

#include <optional>
#include <vector>

#include "core/protegido.h"

namespace ondivox {

// The last measured leads, whole milliseconds, oldest first, at most CRUCE_MAXIMO.
extern Protegido<std::vector<long long>>& CRUCE;
inline constexpr size_t CRUCE_MAXIMO = 9;

// Records one measurement; absent values and those above 15 s are ignored (no crossfade is
// that long: the song was skipped by hand), negative ones count as 0.
void anotar_cruce(std::optional<double> ms);
// The lead to use now: the median of the measurements (the upper middle one of an even
// count), at most 12 s; 0 while nothing was measured.
long long margen_cruce();

}  // namespace ondivox
