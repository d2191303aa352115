// The slots of the time announcer as moments of the real clock. A slot names a wall-clock
// time of the station; across a change of the clock (summer time) a wall time may never come
// or come twice, so each slot is kept with the instant the station clock shows it.
#pragma once

#include "core/momento.h"

namespace ondivox {

struct CitaHora {
    Momento hora;         // the station time the slot names
    double instante = 0;  // seconds since the epoch when the station clock reaches it
    bool operator==(const CitaHora&) const = default;
};

// The first slot (a multiple of `cada_seg`, at least 60 s, counted from each midnight)
// that the station clock shows strictly after `instante`. A wall time skipped by the clock
// going forward is no slot; one repeated by the clock going back is a slot each time.
CitaHora proxima_cita(double instante, double cada_seg);

}  // namespace ondivox
