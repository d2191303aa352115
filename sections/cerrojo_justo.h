// A first-come first-served lock: threads get it strictly in the order they asked, so no
// section ever waits for ever behind later ones. Not re-entrant, no time-out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ondivox {

class CerrojoJusto {
  public:
    // Holding the lock for the life of the object; it is released exactly once, also when
    // the scope is left by an exception. The only way to take the lock.
    class Turno {
      public:
        explicit Turno(CerrojoJusto& c) : c_(c) { c_.adquirir({}); }
        // `en_fila` is called once the place in the queue is taken, before the wait: another
        // thread can then know that whoever asks after this one comes after it. Whatever it
        // raises is dropped, so the place is always waited for and released.
        Turno(CerrojoJusto& c, const std::function<void()>& en_fila) : c_(c) {
            c_.adquirir(en_fila);
        }
        ~Turno() { c_.soltar(); }
        Turno(const Turno&) = delete;
        Turno& operator=(const Turno&) = delete;

      private:
        CerrojoJusto& c_;
    };

    // Threads that hold the lock or wait for it.
    std::uint64_t ocupantes();

  private:
    void adquirir(const std::function<void()>& en_fila);
    void soltar();

    std::mutex m_;  // guards sig_ and turno_
    std::condition_variable cambio_;
    std::uint64_t sig_ = 0;    // next ticket to hand out
    std::uint64_t turno_ = 0;  // ticket being served
};

// The section workers' lock: one section prepares, airs and waits at a time.
extern CerrojoJusto PROG_LOCK;

}  // namespace ondivox
