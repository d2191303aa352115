// File paths from and to UTF-8 text. On Windows fs::path(std::string) reads the bytes in the
// ANSI code page, not as UTF-8, so any text that names a file (from JSON, a request, an
// environment variable) becomes a path through these, and a path becomes text through them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ondivox {

std::filesystem::path ruta_de_texto(std::string_view utf8);
std::string texto_de_ruta(const std::filesystem::path& ruta);

// The path, resolved as the system would open it (absolute, "." and ".." gone, links
// followed), when it lies below `carpeta` (resolved the same way), compared part by part as the
// system compares file names (letter case counts on Linux, not on Windows); absent otherwise,
// and for `carpeta` itself. A path on another drive or share is refused by its text, so that a
// path from outside never makes the engine reach out to a network share.
std::optional<std::filesystem::path> dentro_de(const std::filesystem::path& carpeta,
                                               const std::filesystem::path& ruta);

}  // namespace ondivox
