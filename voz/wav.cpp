/*
 * Decodes a WAV file held in memory into mono floats. It walks the chunks after the 12-byte
 * header, remembers the format from "fmt ", skips unknown chunks and returns as soon as it has
 * converted the first "data" chunk. The format must therefore come before the data.
 */
#include "voz/wav.h"

#include <cstdint>

namespace ondivox::voz {

namespace {

std::uint32_t u32(std::string_view b, size_t i) {
    // Each byte passes through uint8_t because char may be signed, and 0x80 or above would
    // otherwise spread its sign over the higher bits.
    return std::uint32_t(std::uint8_t(b[i])) | std::uint32_t(std::uint8_t(b[i + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[i + 2])) << 16 |
           std::uint32_t(std::uint8_t(b[i + 3])) << 24;
}
std::uint16_t u16(std::string_view b, size_t i) {
    return std::uint16_t(std::uint8_t(b[i]) | std::uint8_t(b[i + 1]) << 8);
}

}  // namespace

std::optional<Grabacion> leer_wav(std::string_view b) {
    if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return std::nullopt;
    int canales = 0, bits = 0;
    std::uint32_t frecuencia = 0;
    bool formato = false;
    size_t i = 12;
    while (i + 8 <= b.size()) {
        std::string_view id = b.substr(i, 4);
        std::uint64_t largo = u32(b, i + 4);
        size_t datos = i + 8;
        // The loop condition keeps datos within the buffer, so this subtraction cannot wrap.
        if (largo > b.size() - datos) return std::nullopt;
        if (id == "fmt ") {
            if (largo < 16 || u16(b, datos) != 1) return std::nullopt;  // PCM only
            canales = u16(b, datos + 2);
            frecuencia = u32(b, datos + 4);
            bits = u16(b, datos + 14);
            formato = true;
        } else if (id == "data") {
            if (!formato || bits != 16 || canales < 1 || canales > 2 || frecuencia < 8000 ||
                frecuencia > 48000)
                return std::nullopt;
            Grabacion g;
            g.frecuencia = static_cast<int>(frecuencia);
            size_t cuadro = 2 * size_t(canales);
            // An incomplete last frame is dropped: 7 bytes of stereo, at 4 a frame, give one
            // sample.
            size_t n = size_t(largo) / cuadro;
            g.muestras.resize(n);
            for (size_t k = 0; k < n; ++k) {
                float suma = 0;
                for (int c = 0; c < canales; ++c)
                    suma += static_cast<float>(
                        static_cast<std::int16_t>(u16(b, datos + k * cuadro + size_t(c) * 2)));
                // Divides by full scale and channel count together: stereo 16384 and 0 give 16384
                // / 65536 = 0.25.
                g.muestras[k] = suma / (32768.0f * float(canales));
            }
            return g;
        }
        i = datos + size_t(largo) + (largo & 1);  // chunks are padded to even lengths
    }
    return std::nullopt;
}

}  // namespace ondivox::voz
