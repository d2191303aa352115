/*
 * Works out the announcers' waits from stored settings that may hold odd values, and places time
 * announcements on a grid anchored at midnight.
 */
#include "schedule/intervalos.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/lectura.h"

namespace ondivox {

long long seg_intervalo(const Json& d, long long minimo, long long defecto_min) {
    const Json& cs = campo(d, "cada_seg");
    // Only null, zero and the empty text fall back to `cada`; 0.5 is a (too short) interval.
    bool sin_cada_seg =
        cs.is_null() || (cs.is_string() && cs.get_ref<const std::string&>().empty()) ||
        (cs.is_boolean() && !cs.get<bool>()) || (cs.is_number() && cs.get<double>() == 0);
    long long s;
    if (!sin_cada_seg) {
        auto n = entero(cs);
        s = n ? *n : defecto_min * 60;
    } else {
        auto c =
            tiene(d, "cada") ? entero(campo(d, "cada")) : std::optional<long long>(defecto_min);
        // Minutes that would overflow when multiplied by 60 saturate instead; a negative result is
        // then raised to `minimo` below.
        if (!c)
            s = defecto_min * 60;
        else if (*c > LLONG_MAX / 60 || *c < LLONG_MIN / 60)
            s = *c > 0 ? LLONG_MAX : LLONG_MIN;
        else
            s = *c * 60;
    }
    return std::max(s, minimo);
}

Momento proxima_hora(const Momento& ahora, double cada_seg) {
    double intervalo = std::max(60.0, std::isfinite(cada_seg) ? std::trunc(cada_seg) : 60.0);
    Momento medianoche = ahora.inicio_del_dia();
    // At 00:50 with 1800 s, 3000 / 1800 floors to 1 and the answer is 2 * 1800, 01:00. Exactly on
    // a multiple, the + 1 moves on to the next one.
    double pasados = std::floor(ahora.segundos_del_dia() / intervalo);
    return medianoche.mas((pasados + 1) * intervalo);
}

}  // namespace ondivox
