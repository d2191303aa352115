// A shared pace for a peer that allows one request per interval: each caller takes the next
// free start time and sleeps until it on the engine's clock. The lock is held only to take
// the turn, never across the sleep or the request.
#pragma once

#include <cstddef>
#include <mutex>

namespace ondivox {

class Cadencia {
  public:
    explicit Cadencia(double intervalo) : intervalo_(intervalo) {}
    // Returns when this caller may start its request: at least `intervalo` seconds after the
    // start given to the caller before it, whichever thread that was.
    void esperar_turno();
    // Forgets the turns given (tests, between clocks).
    void reiniciar();

  private:
    const double intervalo_;
    std::mutex m_;               // guards siguiente_ and esperando_
    double siguiente_ = 0;       // the earliest start of the next turn
    std::size_t esperando_ = 0;  // turns taken whose start has not come yet
};

}  // namespace ondivox
