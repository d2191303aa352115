#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondivox {

// Percent-encoding of a query value: its UTF-8 bytes, unreserved characters and those of
// `tambien` kept.
std::string codificar_url(std::string_view texto, std::string_view tambien = {});
// Percent-decoding; a '%' not followed by two hexadecimal digits stays as it is.
std::string decodificar_url(std::string_view texto);
// Percent-encoding of a form value (application/x-www-form-urlencoded): blanks as "+".
std::string codificar_formulario(std::string_view texto);
// "?a=1&b=2" from ordered pairs, each value encoded.
std::string consulta(const std::vector<std::pair<std::string, std::string>>& pares);

}  // namespace ondivox
