#include "sections/cerrojo_justo.h"

namespace ondivox {

CerrojoJusto PROG_LOCK;

void CerrojoJusto::adquirir(const std::function<void()>& en_fila) {
    std::unique_lock l(m_);
    const std::uint64_t ticket = sig_++;
    if (en_fila) {
        l.unlock();
        try {
            en_fila();
        } catch (...) {
        }
        l.lock();
    }
    cambio_.wait(l, [&] { return turno_ == ticket; });
}

void CerrojoJusto::soltar() {
    {
        std::lock_guard l(m_);
        ++turno_;
    }
    // Every waiter checks its ticket; only the next one goes on.
    cambio_.notify_all();
}

std::uint64_t CerrojoJusto::ocupantes() {
    std::lock_guard l(m_);
    return sig_ - turno_;
}

}  // namespace ondivox
