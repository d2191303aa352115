#include "platform/cerrojo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ondivox::plataforma {

std::unique_ptr<CerrojoArchivo> CerrojoArchivo::tomar(const std::filesystem::path& ruta) {
    // Close-on-exec: a browser started by the engine must not keep the lock after it ends.
    int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("No se puede abrir " + ruta.string() + ": " +
                                 std::strerror(errno));
    int r;
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return nullptr;
        throw std::runtime_error("No se puede bloquear " + ruta.string() + ": " +
                                 std::strerror(error));
    }
    return std::unique_ptr<CerrojoArchivo>(new CerrojoArchivo(fd));
}

CerrojoArchivo::~CerrojoArchivo() {
    ::close(static_cast<int>(asa_));  // closing the last descriptor releases the lock
}

}  // namespace ondivox::plataforma
