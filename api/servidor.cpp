// Placeholder until the server lands.
#include "api/servidor.h"

#include <stdexcept>

namespace ondivox {
struct Servidor::Impl {};
Servidor::Servidor(int) { throw std::runtime_error("servidor sin implementar"); }
Servidor::~Servidor() = default;
int Servidor::puerto() const { return 0; }
void Servidor::servir() {}
void Servidor::detener() {}
}  // namespace ondivox
