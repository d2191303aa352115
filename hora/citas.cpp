#include "hora/citas.h"

#include <cmath>
#include <cstdint>

#include "core/reloj.h"
#include "schedule/intervalos.h"

namespace ondivox {

namespace {

// Seconds the station clock is ahead of the epoch at a whole second.
std::int64_t desfase(std::int64_t segundo) {
    auto s = static_cast<double>(segundo);
    return std::llround(momento_de(s).t - s);
}

}  // namespace

CitaHora proxima_cita(double instante, double cada_seg) {
    auto desde = static_cast<std::int64_t>(std::floor(instante));
    double inicio = instante;
    bool incluido = false;  // after a change of the clock, a slot at its very second counts
    // Each turn crosses one change of the clock; a day holds at most a couple of them.
    for (int vuelta = 0;; ++vuelta) {
        std::int64_t off = desfase(desde);
        Momento pared{inicio + static_cast<double>(off)};
        Momento hora = proxima_hora(incluido ? pared.mas(-0.5) : pared, cada_seg);
        double instante_cita = hora.t - static_cast<double>(off);
        auto fin = static_cast<std::int64_t>(std::ceil(instante_cita));
        if (vuelta >= 8 || desfase(fin) == off) return {hora, instante_cita};
        // The clock changes before the slot: find the first second of the new offset and go
        // on from there, so that a wall time the clock jumps over is never waited for.
        std::int64_t bajo = desde, alto = fin;
        while (alto - bajo > 1) {
            std::int64_t medio = bajo + (alto - bajo) / 2;
            (desfase(medio) == off ? bajo : alto) = medio;
        }
        desde = alto;
        inicio = static_cast<double>(alto);
        incluido = true;
    }
}

}  // namespace ondivox
