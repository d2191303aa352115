// Base64 (RFC 4648, standard alphabet, with padding) for bytes kept inside JSON texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ondivox {

std::string codificar_base64(std::string_view bytes);
// The bytes of a Base64 text, or absent when it is not well-formed (wrong length, a
// character outside the alphabet, misplaced padding).
std::optional<std::string> decodificar_base64(std::string_view texto);

}  // namespace ondivox
