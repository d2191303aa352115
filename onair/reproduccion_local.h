// Voices played by the engine itself, with the playout program lowered meanwhile: the way
// to the air for every playout program other than RadioBoss.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "core/json.h"
#include "onair/atenuador.h"

namespace ondivox {

// One local playback at a time, held from ducking to restoring; taken before the ducker's
// own lock.
extern std::mutex LOCAL_LOCK;

// Plays the file on the PC's sound output and returns when it has ended. Raises ErrorUsuario
// ("Windows no pudo reproducir el audio: ..." with the system's own reason).
void reproducir_local(const std::filesystem::path& ruta);

// The local mode for any mode: "entre", "salida" and "despues" wait for the next song
// ("intro"), "mitad" goes above the music at once ("ahora_encima"), and everything else,
// modes or not, at once with the music silenced ("ahora_pausa"). Local modes stay as they are.
std::string modo_local(const std::string& modo);

// The ducking level of a local mode: 0 with the music silenced; else the caller's level read
// by _nivel when one was given (neither null nor ""), else the setting duck_nivel.
long long nivel_local(const std::string& modo, const Json& nivel, const Json& conf);

using Reproductor = std::function<void(const std::filesystem::path&)>;
// One voice on air: waits for LOCAL_LOCK, ducks to `nivel_pct`, plays, and raises the
// volumes back whether the playback succeeded or not. Raises what failed. The ducker and the
// player are the engine's own unless a test gives others.
void reproducir_atenuado(const std::filesystem::path& ruta, long long nivel_pct, const Json& conf,
                         Atenuador& aten = ATEN, const Reproductor& reproducir = reproducir_local);

}  // namespace ondivox
