// Any bytes as a listener's recording: a WAV read whole or refused, never read past its end.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "voz/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    auto g = ondivox::voz::leer_wav(std::string_view(reinterpret_cast<const char*>(datos), n));
    if (!g) return 0;
    if (g->frecuencia < 8000 || g->frecuencia > 48000) std::abort();
    if (g->muestras.size() * 2 > n) std::abort();
    for (float x : g->muestras)
        if (!(std::fabs(x) <= 1.0f)) std::abort();
    return 0;
}
