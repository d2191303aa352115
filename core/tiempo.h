// The one clock of the engine. Every "now" (seconds since the epoch, system clock) and every
// sleep goes through it, so tests run waits, schedules and loops in virtual time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>

namespace ondivox {

class Tiempo;

// Cuts a loop's sleeps short for good: once stopped, every sleep given it returns at once.
class Despertador {
  public:
    void parar();
    bool parado() const { return parado_.load(std::memory_order_acquire); }
    // Real-time wait of at most `segundos`; false when stopped.
    bool esperar(double segundos);
    // The clock that sleeps on it, woken by parar().
    void dormir_en(Tiempo* reloj);

  private:
    std::mutex m_;  // guards reloj_ and the wait
    std::condition_variable cambio_;
    std::atomic<bool> parado_{false};
    Tiempo* reloj_ = nullptr;
};

class Tiempo {
  public:
    virtual ~Tiempo() = default;
    virtual double ahora() = 0;
    virtual void dormir(double segundos) = 0;
    // Sleeps like dormir, but returns false as soon as `d` is stopped (or at once if it is).
    virtual bool dormir(double segundos, Despertador& d) = 0;
    // Makes sleepers look at their Despertador again.
    virtual void despertar() {}
};

// The clock in force: the system's unless a test installed another.
Tiempo& tiempo();
// Installs a clock (nullptr puts the system's back). Not for use while loops run.
void usar_tiempo(Tiempo* t);

inline double ahora() {
    return tiempo().ahora();
}
inline void dormir(double segundos) {
    tiempo().dormir(segundos);
}

// A clock that only moves when told to. Sleepers wake when the time passes their deadline.
class TiempoVirtual : public Tiempo {
  public:
    explicit TiempoVirtual(double inicio = 1'750'000'000.0) : ahora_(inicio) {}
    double ahora() override;
    void dormir(double segundos) override;
    bool dormir(double segundos, Despertador& d) override;
    void despertar() override;

    void avanzar(double segundos);
    // The earliest deadline of a sleeper, moved to; false when nobody sleeps.
    bool avanzar_al_proximo();
    size_t dormidos();
    // Waits (in real time, at most `limite_real` seconds) until at least `n` threads sleep.
    bool esperar_dormidos(size_t n, double limite_real = 10);

  private:
    template <typename Listo>
    void esperar(std::unique_lock<std::mutex>& l, Listo listo);

    std::mutex m_;  // guards ahora_, dormidos_ and plazos_
    std::condition_variable cambio_;
    double ahora_;
    std::multiset<double> plazos_;  // deadline of every sleeper
};

// Installs a virtual clock for the life of the object. The clock itself is never destroyed:
// loops started under it keep sleeping on it (for ever, once the test is over) instead of
// running on in real time or waking on freed memory.
class TiempoDePrueba {
  public:
    explicit TiempoDePrueba(double inicio = 1'750'000'000.0);
    ~TiempoDePrueba() { usar_tiempo(nullptr); }
    TiempoDePrueba(const TiempoDePrueba&) = delete;
    TiempoDePrueba& operator=(const TiempoDePrueba&) = delete;
    TiempoVirtual& reloj;
};

}  // namespace ondivox
