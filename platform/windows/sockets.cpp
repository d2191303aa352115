#include "platform/sockets.h"

#include <winsock2.h>

#include <chrono>

namespace ondivox::plataforma {

bool esperar_socket(std::uintptr_t socket, bool escribir, double segundos) {
    // select takes any socket handle; with one socket its set size is no limit.
    fd_set listo, fallo;
    FD_ZERO(&listo);
    FD_ZERO(&fallo);
    FD_SET(static_cast<SOCKET>(socket), &listo);
    FD_SET(static_cast<SOCKET>(socket), &fallo);
    if (segundos < 0) segundos = 0;
    timeval t;
    t.tv_sec = static_cast<long>(segundos);
    t.tv_usec = static_cast<long>((segundos - static_cast<double>(t.tv_sec)) * 1e6);
    int r = ::select(0, escribir ? nullptr : &listo, escribir ? &listo : nullptr, &fallo, &t);
    return r != 0;
}

}  // namespace ondivox::plataforma
