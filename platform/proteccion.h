// The system's per-user data protection, for secrets kept in the settings file: bytes that
// only the same user on the same PC can turn back into the original.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ondivox::plataforma {

// Protected form of `bytes`; throws std::runtime_error when the system cannot protect.
std::string proteger(std::string_view bytes);
// The original bytes, or absent when they were protected by another user or PC, or damaged.
std::optional<std::string> desproteger(std::string_view protegido);

// Linux keeps the user's key in a file: $ONDIVOX_CLAVE_DIR, else
// $XDG_CONFIG_HOME/ondivox, else ~/.config/ondivox. Tests point it elsewhere with this
// (empty path: back to the default). Windows ignores it.
void usar_carpeta_clave(const std::filesystem::path& carpeta);

}  // namespace ondivox::plataforma
