// Waiting on one socket with a deadline, which the portable socket library only offers through
// an event loop: the server's threads wait on their own connection this way.
#pragma once

#include <cstdint>

namespace ondivox::plataforma {

// Waits until the socket (its native handle) can be read, or written when `escribir`, for at
// most `segundos`. False only when the time ran out; a failed or closed socket counts as ready,
// so that the next read or write reports it.
bool esperar_socket(std::uintptr_t socket, bool escribir, double segundos);

}  // namespace ondivox::plataforma
