#include "platform/rutas.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace ondivox::plataforma {

namespace fs = std::filesystem;

std::optional<fs::path> ruta_resuelta(const fs::path& ruta) {
    if (!ruta.is_absolute()) return std::nullopt;
    fs::path existente = ruta, resto;
    for (;;) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(existente.c_str(), nullptr),
                                                         &std::free);
        if (real) {
            fs::path base(real.get());
            if (resto.empty()) return base;
            struct stat st {};
            if (::lstat((base / *resto.begin()).c_str(), &st) == 0) return std::nullopt;
            return (base / resto).lexically_normal();
        }
        // Only a name that is not there yet is taken as given; a loop of links, a file used
        // as a folder or a folder we may not read is nothing to resolve.
        if (errno != ENOENT || existente == existente.root_path()) return std::nullopt;
        resto = existente.filename() / resto;
        existente = existente.parent_path();
    }
}

bool mismo_nombre(const fs::path& a, const fs::path& b) {
    return a.native() == b.native();
}

}  // namespace ondivox::plataforma
