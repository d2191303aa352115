// Records that are stored or sent to the page: ordered JSON values, so that key order,
// absent keys, null and empty values all survive a round trip.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace ondivox {

using Json = nlohmann::ordered_json;

// JSON text with non-ASCII characters as themselves. `sangria` < 0: compact, as the API
// sends it ("a": 1, "b": 2); otherwise pretty-printed with that many spaces per level.
std::string texto_json(const Json& valor, int sangria = -1);

// The value of a JSON text, or absent when it is not valid UTF-8 JSON.
std::optional<Json> analizar_json(std::string_view texto);

}  // namespace ondivox
