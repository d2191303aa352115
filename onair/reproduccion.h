// RadioBoss's playback reply, read as the XML it is: the root's Playback element with the
// position, the length and the state, and the TRACK elements of CurrentTrack and NextTrack.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ondivox {

// The attributes of one TRACK element, entities read back.
using AtributosPista = std::map<std::string, std::string>;

struct InfoReproduccion {
    long long pos = 0, len = 0;  // ms; 0 when absent or empty
    std::string estado;          // "play", "pause", another word, or ""
    std::string archivo;         // FILENAME of the current track, "" when there is none
    // Absent when the element or its TRACK child is missing.
    std::optional<AtributosPista> actual, siguiente;
};

// Reads one reply (UTF-8, with or without a byte order mark, any line ends). A reply that is
// no XML, or a position or length that is no whole number, raises std::runtime_error.
InfoReproduccion leer_reproduccion(std::string_view xml);

}  // namespace ondivox
