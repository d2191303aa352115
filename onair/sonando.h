// What the playout program plays now: the current and next song, the position and state
// and, with RadioBoss, the microphone. One monitor loop keeps it up to date; with RadioBoss
// it also measures the crossfade from the changes of song it sees.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "core/protegido.h"
#include "onair/reproduccion.h"

namespace ondivox {

// The previous RadioBoss poll, for the crossfade measurement.
struct SondeoPrevio {
    std::string archivo;
    long long falta = 0;  // len - pos, ms
    std::string estado;
    double t = 0;
};

struct Sonando {
    bool ok = false;
    Json actual = nullptr;     // track record or null
    Json siguiente = nullptr;  // RadioBoss only
    long long pos = 0, len = 0;
    std::string estado;
    std::optional<bool> mic;  // null after a failed query, and for other programs
    std::string error;        // of the last failure, at most 200 characters
    double t = 0;             // last good poll
    // Other programs: the line last read and since when it has been the same.
    std::optional<std::string> firma;
    std::optional<double> desde;
    // RadioBoss: the previous poll and the last microphone query.
    std::optional<SondeoPrevio> _prev;
    std::optional<double> _mic_t;

    // Every present field, as the status snapshot sends it.
    Json a_json() const;
};
// Readers copy what they need under the lock; the fields of one poll change together.
extern Protegido<Sonando>& SONANDO;

inline constexpr const char* SIN_CONEXION_RB = "Configura la conexión con RadioBoss en Ajustes.";

// One TRACK element as a track record; null when absent.
Json _pista(const std::optional<AtributosPista>& track);

// One pass of the monitor with the settings of this pass; returns the seconds to sleep.
double ciclo_sonando(const Json& conf);
// Starts the monitor loop (reads the settings afresh on every pass).
void hilo_sonando();

}  // namespace ondivox
