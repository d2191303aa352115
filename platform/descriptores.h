// The limit on open files (descriptors) of this process, for the tests that exhaust it.
#pragma once

#include <cstdint>
#include <optional>

namespace ondivox::plataforma {

struct LimiteArchivos {
    std::uint64_t actual;  // what this process may open now
    std::uint64_t maximo;  // the highest it may raise that to
};

// Absent where the system sets no such limit per process (Windows).
std::optional<LimiteArchivos> limite_archivos();
// Sets what this process may open now; false when the system refuses.
bool fijar_limite_archivos(std::uint64_t n);

}  // namespace ondivox::plataforma
