#include "platform/descriptores.h"

namespace ondivox::plataforma {

// Sockets and files are handles, bounded only by memory.
std::optional<LimiteArchivos> limite_archivos() {
    return std::nullopt;
}

bool fijar_limite_archivos(std::uint64_t) {
    return false;
}

}  // namespace ondivox::plataforma
