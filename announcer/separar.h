// An artist written inside the title ("Los Primos - Luna Llena"), recognised with Deezer's
// public search. Every answer, also "no artist", stays in memory and in separados.json.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace ondivox {

using Separado = std::pair<std::string, std::string>;  // (artist, title)

// Title key -> (artist, title), for the engine's lifetime; guarded by _SEP_LOCK, which also
// guards the read-modify-write of separados.json.
extern std::map<std::string, Separado> _SEP_MEM;
extern std::mutex _SEP_LOCK;

// The decision of a Deezer search reply for `titulo` (key `k`): the pair, ("", titulo) when
// no result names an artist inside the title; absent when the reply is not a search result
// (an error object, no `data` list).
std::optional<Separado> _leer_deezer(const Json& respuesta, std::string_view titulo,
                                     std::string_view k);

// (artist, title) of a title that may carry its artist; the artist is "" when none was
// recognised. Never raises; a failed search is not remembered.
Separado _separar_artista(std::string_view titulo);

// Empties the memory cache (tests; the engine never does).
void _olvidar_separados();

}  // namespace ondivox
