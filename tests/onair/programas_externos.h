// Outside programs that tests compare the engine with (lame, ffmpeg, mpg123). Only tests run
// them; a test whose program is missing skips itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ondivox::pruebas {

// Whether `programa` runs here (it is asked for its version).
bool hay_programa(const std::string& programa);

// Runs one command line through the system's shell, with its output (both streams) into
// `registro`; true when it ended with status 0.
bool ejecutar(const std::string& linea, const std::filesystem::path& registro);

// A path quoted for the shell.
std::string entre_comillas(const std::filesystem::path& p);

// A 16-bit PCM WAV file of a tone with a little noise, so encoders have something to code.
void escribir_wav(const std::filesystem::path& ruta, int hz, int canales, double segundos);

// Samples per channel that mpg123 decodes from the file: with `sin_huecos` it trims the
// encoder delay and padding that a LAME tag records, without it every frame counts.
std::optional<long long> muestras_mpg123(const std::filesystem::path& mp3, bool sin_huecos);

}  // namespace ondivox::pruebas
