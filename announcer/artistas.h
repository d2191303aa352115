// Verified artist facts: MusicBrainz and Wikipedia, asked at most once per artist for good.
// Every result, also an empty one, stays in memory and in artistas.json.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ondivox {

// Artist key -> facts record, or absent when nothing verified was found; for the engine's
// lifetime, never emptied.
extern std::map<std::string, std::optional<Json>> _ART_MEM;
// Guards _ART_MEM and the read-modify-write of artistas.json.
extern std::mutex _ART_LOCK;

// The facts of `nombre` (`tipo`, `pais`, `desde`, `estilo`, `wiki`, each only when known), or
// null when nothing is verified. Never raises: a failed MusicBrainz request gives null and is
// not remembered, so a later call asks again.
Json datos_artista(std::string_view nombre);

// Empties the memory cache (tests; the engine never does).
void _olvidar_artistas();

}  // namespace ondivox
