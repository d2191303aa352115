// The listener page's recordings: WAV files of 16-bit PCM, as the page builds them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace ondivox::voz {

struct Grabacion {
    int frecuencia = 0;
    std::vector<float> muestras;  // mono, channels averaged
};

// A RIFF/WAVE file of 16-bit PCM, 1 or 2 channels, 8000 to 48000 Hz; absent for anything
// else or a file whose chunks do not add up.
std::optional<Grabacion> leer_wav(std::string_view bytes);

}  // namespace ondivox::voz
