// Which songs the announcer presented lately, so the same next song is not presented twice
// while it waits to play, also when a programmed section presents it in between.
#pragma once

#include <map>
#include <string>

#include "core/json.h"
#include "core/protegido.h"

namespace ondivox {

// A presentation counts this many seconds.
inline constexpr double VIGENCIA_PRESENTADA = 1200;
// Past this many songs the record starts again empty.
inline constexpr size_t MAX_PRESENTADAS = 300;

// Song key -> when its presentation was last prepared (seconds since the epoch).
extern Protegido<std::map<std::string, double>> PRESENTADAS;

// artista + "|" + titulo of a track record; a missing field (or record) counts as empty text.
std::string _clave_cancion(const Json& x);

// Whether the song of `sig` was presented less than VIGENCIA_PRESENTADA seconds ago.
bool ya_presentada(const Json& sig);

// Notes the song of `sig` as presented now. With `podar`, a record grown past
// MAX_PRESENTADAS is emptied whole, this song included.
void anotar_presentada(const Json& sig, bool podar = false);

}  // namespace ondivox
