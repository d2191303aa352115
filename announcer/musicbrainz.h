// Artist facts from MusicBrainz's search: only entries that score at least 90 and carry the
// name (or an alias) with the same key; country and begin year only when they cannot belong
// to a namesake.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/cadencia.h"
#include "core/json.h"

namespace ondivox {

// MusicBrainz allows one request a second per client: every thread takes its turn here.
extern Cadencia CADENCIA_MUSICBRAINZ;

// The facts (`tipo`, `pais`, `desde`, `estilo`, each only when not empty) that the search
// reply `respuesta` gives for the artist key `k`: an empty record when nothing matches;
// absent when the reply is not a search reply at all.
std::optional<Json> _leer_musicbrainz(const Json& respuesta, std::string_view k);

// Asks MusicBrainz about the name `n` (key `k`), in turn with every other thread; absent when
// the request or its reply fails.
std::optional<Json> buscar_en_musicbrainz(std::string_view n, std::string_view k);

}  // namespace ondivox
