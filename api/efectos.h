// The effect records of the effects pad (efectos.json).
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "core/json.h"

namespace ondivox {

// Pad colours, given to new effects in turn.
extern const std::array<const char*, 8> COLORES_EFECTO;

// Appends the record of a newly uploaded effect file to the effect list, under LOCK, and
// returns it. `nombre_subido` is the file's name as the user chose it.
Json crear_efecto(const std::filesystem::path& archivo, const std::string& nombre_subido);

}  // namespace ondivox
