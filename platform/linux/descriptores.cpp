/*
 * Reads and changes the process's limit on open files; the change replaces only the soft limit and
 * hands the hard one back as it was read.
 */
#include "platform/descriptores.h"

#include <sys/resource.h>

namespace ondivox::plataforma {

std::optional<LimiteArchivos> limite_archivos() {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) return std::nullopt;
    return LimiteArchivos{l.rlim_cur, l.rlim_max};
}

bool fijar_limite_archivos(std::uint64_t n) {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) != 0) return false;
    l.rlim_cur = n;
    return setrlimit(RLIMIT_NOFILE, &l) == 0;
}

}  // namespace ondivox::plataforma
