/*
 * Puts one replaceable clock behind every time reading and sleep. An atomic pointer names the
 * clock in force; it starts at the system clock, and a test swaps in a virtual one. The virtual
 * clock keeps its time and a multiset of deadlines under one mutex, and whatever changes either of
 * them notifies the condition variable on which both sleepers and the test wait. Stopping a
 * Despertador raises its flag first, then wakes its real-time waiters and the clock registered on
 * it.
 */
#include "core/tiempo.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace ondivox {

namespace {

class TiempoSistema : public Tiempo {
  public:
    double ahora() override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    void dormir(double s) override {
        if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
    }
    bool dormir(double s, Despertador& d) override { return d.esperar(s); }
};

TiempoSistema sistema;
std::atomic<Tiempo*> actual{&sistema};

}  // namespace

void Despertador::parar() {
    Tiempo* reloj;
    {
        // The flag is raised under the mutex so that esperar() cannot test it, find it false and
        // then miss the notification. The clock pointer is copied here and used after the lock is
        // released.
        std::lock_guard l(m_);
        parado_.store(true, std::memory_order_release);
        reloj = reloj_;
    }
    cambio_.notify_all();
    if (reloj) reloj->despertar();
}

bool Despertador::esperar(double s) {
    std::unique_lock l(m_);
    cambio_.wait_for(l, std::chrono::duration<double>(s > 0 ? s : 0), [&] { return parado(); });
    return !parado();
}

void Despertador::dormir_en(Tiempo* reloj) {
    std::lock_guard l(m_);
    reloj_ = reloj;
}

Tiempo& tiempo() {
    return *actual.load(std::memory_order_acquire);
}

void usar_tiempo(Tiempo* t) {
    actual.store(t ? t : &sistema, std::memory_order_release);
}

namespace {

TiempoVirtual& retener(double inicio) {
    static std::mutex m;
    static auto* retenidos = new std::vector<std::unique_ptr<TiempoVirtual>>();  // never freed
    std::lock_guard l(m);
    retenidos->push_back(std::make_unique<TiempoVirtual>(inicio));
    return *retenidos->back();
}

}  // namespace

TiempoDePrueba::TiempoDePrueba(double inicio) : reloj(retener(inicio)) {
    usar_tiempo(&reloj);
}

double TiempoVirtual::ahora() {
    std::lock_guard l(m_);
    return ahora_;
}

// Looked at again now and then too: a wake-up lost by the platform's condition variable must
// not leave a sleeper for ever behind the virtual time it waits for.
template <typename Listo>
void TiempoVirtual::esperar(std::unique_lock<std::mutex>& l, Listo listo) {
    while (!listo()) cambio_.wait_for(l, std::chrono::milliseconds(250));
}

void TiempoVirtual::dormir(double s) {
    std::unique_lock l(m_);
    // At time 100, dormir(5) sets the deadline 105; a zero or negative s gives 100, which is
    // already reached.
    double plazo = ahora_ + (s > 0 ? s : 0);
    auto it = plazos_.insert(plazo);
    cambio_.notify_all();
    esperar(l, [&] { return ahora_ >= plazo; });
    // Erased by iterator, not by value: two sleepers may both hold 105, and each must remove only
    // its own entry.
    plazos_.erase(it);
    cambio_.notify_all();
}

bool TiempoVirtual::dormir(double s, Despertador& d) {
    d.dormir_en(this);  // before the check below, so that parar() cannot slip between
    std::unique_lock l(m_);
    if (d.parado()) return false;
    double plazo = ahora_ + (s > 0 ? s : 0);
    auto it = plazos_.insert(plazo);
    cambio_.notify_all();
    esperar(l, [&] { return ahora_ >= plazo || d.parado(); });
    plazos_.erase(it);
    cambio_.notify_all();
    return !d.parado();
}

void TiempoVirtual::despertar() {
    std::lock_guard l(m_);
    cambio_.notify_all();
}

void TiempoVirtual::avanzar(double s) {
    std::lock_guard l(m_);
    ahora_ += s;
    cambio_.notify_all();
}

bool TiempoVirtual::avanzar_al_proximo() {
    std::lock_guard l(m_);
    if (plazos_.empty()) return false;
    // A woken sleeper may not have removed its deadline yet, so the earliest can lie in the past;
    // time then stays where it is.
    if (*plazos_.begin() > ahora_) ahora_ = *plazos_.begin();
    cambio_.notify_all();
    return true;
}

size_t TiempoVirtual::dormidos() {
    std::lock_guard l(m_);
    size_t n = 0;
    // Deadlines already reached belong to threads about to wake and are not counted.
    for (double p : plazos_)
        if (p > ahora_) ++n;
    return n;
}

bool TiempoVirtual::esperar_dormidos(size_t n, double limite_real) {
    std::unique_lock l(m_);
    auto cuenta = [&] {
        size_t k = 0;
        for (double p : plazos_)
            if (p > ahora_) ++k;
        return k;
    };
    return cambio_.wait_for(l, std::chrono::duration<double>(limite_real),
                            [&] { return cuenta() >= n; });
}

}  // namespace ondivox
