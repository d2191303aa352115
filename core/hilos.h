// Background work of the engine. Every loop and one-shot job runs through these wrappers,
// which catch every failure so that nothing ends a loop or takes the process down.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ondivox {

// What a loop shows of itself.
struct EstadoBucle {
    std::string nombre;
    double ultima_pasada = 0;  // when its last pass ended, seconds since the epoch; 0: none yet
    std::string ultimo_error;  // the failure of the last pass; "" after a good one
};

struct RegistroBucle;

// A started loop. Copies share it; dropping them leaves it running.
class Bucle {
  public:
    Bucle() = default;
    explicit Bucle(std::shared_ptr<RegistroBucle> r) : r_(std::move(r)) {}
    // Ends the loop: its sleep is cut short and a pass in progress finishes first (waited
    // for, unless called from the loop itself). The engine never stops its loops; tests do.
    void detener();
    EstadoBucle estado() const;

  private:
    std::shared_ptr<RegistroBucle> r_;
};

// Runs `paso` in a thread of its own until stopped, `primera_espera` seconds after the call.
// Each pass returns how many seconds to sleep before the next; a pass that fails sleeps
// `periodo` and its error is kept until a good pass.
Bucle lanzar_bucle(const std::string& nombre, double periodo, std::function<double()> paso,
                   double primera_espera = 0);

// Every loop's state, in the order they were started (a copy).
std::vector<EstadoBucle> estados_bucles();

// Stops every loop started and forgets them and the jobs' errors (tests).
void detener_bucles();

// Runs `trabajo` once in a detached thread, after `espera` seconds.
void lanzar_hilo(const std::string& nombre, std::function<void()> trabajo, double espera = 0);

// Waits, at most `limite` of real time, until no job of lanzar_hilo is running; false if one
// still is. A test program calls it before it exits: the engine ends by an immediate exit, but
// a test program's exit destroys what such a job may still be reading.
bool esperar_hilos_sueltos(std::chrono::milliseconds limite);

// The text of the last failure of the loop or job of that name, or "" (a loop: of its last
// pass).
std::string ultimo_error(const std::string& nombre);

}  // namespace ondivox
