// The announcers' intervals: how long the automatic announcer waits between interventions,
// and the next time announcement, counted from midnight.
#pragma once

#include "core/json.h"
#include "core/momento.h"

namespace ondivox {

// cada_seg of a settings record (`auto`, `hora`) when set, else cada minutes (`defecto_min`
// when absent); `defecto_min` minutes when a value is not a number; never under `minimo`.
long long seg_intervalo(const Json& d, long long minimo, long long defecto_min);

// The next multiple of the interval (at least 60 s) counted from the midnight of `ahora`:
// strictly later, possibly on the next day. The count restarts every midnight.
Momento proxima_hora(const Momento& ahora, double cada_seg);

}  // namespace ondivox
