// What a path really names, as the system resolves it: for checks that a path given from
// outside stays inside a folder of the engine.
#pragma once

#include <filesystem>
#include <optional>

namespace ondivox::plataforma {

// The path with every link and "." or ".." part resolved as the system would resolve them on
// opening it, names of folders and files as the disk has them. Names past the part that exists
// are added as given (they name nothing yet). Absent when the system cannot resolve it, or when
// the first of those names exists after all as something that cannot be followed (a broken
// link), since whoever opens the path later would follow it.
std::optional<std::filesystem::path> ruta_resuelta(const std::filesystem::path& ruta);

// Whether two parts of a path (folder names, drive letters, roots) name the same thing: exactly
// on Linux, without regard to letter case on Windows, as each system's file names compare.
bool mismo_nombre(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace ondivox::plataforma
