// Background work of the engine. Every loop and one-shot job runs through these wrappers,
// which catch every failure so that nothing ends a loop or takes the process down.
#pragma once

#include <functional>
#include <string>

namespace ondivox {

// Runs `paso` for ever in a detached thread, `primera_espera` seconds after the call. Each
// pass returns how many seconds to sleep before the next; a pass that fails sleeps
// `periodo` and its error is kept (ultimo_error).
void lanzar_bucle(const std::string& nombre, double periodo, std::function<double()> paso,
                  double primera_espera = 0);

// Runs `trabajo` once in a detached thread, after `espera` seconds.
void lanzar_hilo(const std::string& nombre, std::function<void()> trabajo, double espera = 0);

// The text of the last failure of the loop or job of that name, or "".
std::string ultimo_error(const std::string& nombre);

}  // namespace ondivox
