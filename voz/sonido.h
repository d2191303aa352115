// What becomes of the speech between the synthesiser and the MP3: resampling, silence, loudness
// and gain, and the encoding. Mono samples in [-1, 1] throughout.
#pragma once

#include <string>
#include <vector>

namespace ondivox::voz {

// The loudness every voice file is brought to: EBU R 128's integrated loudness, with the true
// peak at or below the ceiling.
inline constexpr double SONORIDAD_OBJETIVO = -16.0;  // LUFS
inline constexpr double PICO_MAXIMO = -1.0;          // dBTP

// The output rate of every voice file.
inline constexpr int FRECUENCIA_MP3 = 44100;

std::vector<float> remuestrear(const std::vector<float>& m, int de, int a);

// Silence at both ends removed (a little kept so that no word is cut) and every pause longer
// than PAUSA_MAXIMA shortened to it.
inline constexpr double PAUSA_MAXIMA = 0.35;  // seconds
std::vector<float> compactar(const std::vector<float>& m, int frecuencia);

struct Medida {
    double sonoridad;  // LUFS; -inf for silence
    double pico;       // dBTP; -inf for silence
};
Medida medir(const std::vector<float>& m, int frecuencia);

// Brings the speech to SONORIDAD_OBJETIVO, then applies `ganancia_db`; the peaks above
// PICO_MAXIMO that this makes are limited, never clipped. Silence stays silence.
void normalizar(std::vector<float>& m, int frecuencia, double ganancia_db);

// Mono MP3 at the samples' rate; throws std::runtime_error when LAME fails.
std::string codificar_mp3(const std::vector<float>& m, int frecuencia);

}  // namespace ondivox::voz
