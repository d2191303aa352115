// File paths from and to UTF-8 text. On Windows fs::path(std::string) reads the bytes in the
// ANSI code page, not as UTF-8, so any text that names a file (from JSON, a request, an
// environment variable) becomes a path through these, and a path becomes text through them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ondivox {

std::filesystem::path ruta_de_texto(std::string_view utf8);
std::string texto_de_ruta(const std::filesystem::path& ruta);

}  // namespace ondivox
