#pragma once

#include <stdexcept>
#include <string>

namespace ondivox {

// A failure meant for the operator: one complete Spanish sentence. The HTTP layer answers
// it with 400 {"detail": ...}; background loops write it to the history.
class ErrorUsuario : public std::runtime_error {
public:
    explicit ErrorUsuario(const std::string& mensaje) : std::runtime_error(mensaje) {}
};

}  // namespace ondivox
