/*
 * Waits on one descriptor with poll, against a steady-clock deadline fixed on entry, so that a
 * wait restarted after a signal gets just the time still left.
 */
#include "platform/sockets.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cmath>

namespace ondivox::plataforma {

bool esperar_socket(std::uintptr_t socket, bool escribir, double segundos) {
    using reloj = std::chrono::steady_clock;
    auto fin = reloj::now() + std::chrono::duration_cast<reloj::duration>(
                                  std::chrono::duration<double>(segundos > 0 ? segundos : 0));
    pollfd p{static_cast<int>(socket), static_cast<short>(escribir ? POLLOUT : POLLIN), 0};
    for (;;) {
        auto quedan = std::chrono::duration<double, std::milli>(fin - reloj::now()).count();
        // Rounded up: 0.4 ms left becomes 1, where truncation would give 0 and end the wait early.
        // Past the deadline, 0 still polls once.
        int ms = quedan > 0 ? static_cast<int>(std::ceil(quedan)) : 0;
        int r = ::poll(&p, 1, ms);
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;
    }
}

}  // namespace ondivox::plataforma
