// The PC's sound output: playing a voice file, and the volumes of other programs' audio
// sessions, so the playout program can be lowered while a voice plays.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondivox::plataforma {

// A playback that failed; the text is the system's reason, for the operator.
class FalloAudio : public std::runtime_error {
  public:
    explicit FalloAudio(const std::string& motivo) : std::runtime_error(motivo) {}
};

// What goes before the reason of a failed playback: "Windows no pudo reproducir el audio: ".
extern const char* const PREFIJO_FALLO_REPRODUCCION;

// What goes before the reason when the mixer cannot be read: "No se pudo leer el mezclador
// de Windows: ".
extern const char* const PREFIJO_FALLO_MEZCLADOR;

// Plays an MP3 file on the default output and returns when it has been heard to the end.
// `nombre` is unique to this playback (the system's handle for it). Raises FalloAudio.
void reproducir_archivo(const std::filesystem::path& ruta, const std::string& nombre);

// The volume of one program's audio session (on Linux: one playback stream).
class SesionAudio {
  public:
    virtual ~SesionAudio() = default;
    // The process's executable name ("ZaraRadio.exe", "zararadio"); "" when it cannot be read.
    virtual const std::string& proceso() const = 0;
    // 0 for a session that belongs to no process.
    virtual int pid() const = 0;
    // The session's volume from 0.0 to 1.0 (linear), read afresh; absent when it cannot be
    // read (the session ended).
    virtual std::optional<double> volumen() = 0;
    // False when the system refused it (the session ended).
    virtual bool fijar_volumen(double v) = 0;
};

// One use of the mixer, from opening to closing. The sessions live as long as it does, and
// on the thread that opened it (COM is initialised for it on Windows).
class Mezclador {
  public:
    virtual ~Mezclador() = default;
    // Every session of the playback device at the moment of the call. Raises FalloAudio
    // when the system has no session interface or it fails.
    virtual std::vector<SesionAudio*> sesiones() = 0;
};

// The system's mixer, opened for one call. Never fails: a missing interface shows when
// sesiones() is asked.
std::unique_ptr<Mezclador> abrir_mezclador();

}  // namespace ondivox::plataforma
