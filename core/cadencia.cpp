#include "core/cadencia.h"

#include <algorithm>

#include "core/tiempo.h"

namespace ondivox {

void Cadencia::esperar_turno() {
    double inicio, espera;
    {
        std::lock_guard l(m_);
        double t = ahora();
        // Turns already given reach at most this far ahead; a start further away means the
        // clock went back, and waiting for it would stop lookups for as long as it jumped.
        if (siguiente_ - t > intervalo_ * static_cast<double>(esperando_ + 1)) siguiente_ = t;
        inicio = std::max(t, siguiente_);
        siguiente_ = inicio + intervalo_;
        espera = inicio - t;
        if (espera > 0) ++esperando_;
    }
    if (espera <= 0) return;
    dormir(espera);
    std::lock_guard l(m_);
    if (esperando_ > 0) --esperando_;
}

void Cadencia::reiniciar() {
    std::lock_guard l(m_);
    siguiente_ = 0;
    esperando_ = 0;
}

}  // namespace ondivox
