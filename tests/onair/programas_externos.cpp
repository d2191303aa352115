/*
 * Runs command-line audio programs through the system shell and makes the WAV input for them. Each
 * command's success is judged by its exit status, and the check for a program is run once per
 * process and remembered. The sample counter relies on that check first, then measures the size of
 * the raw audio that mpg123 writes.
 */
#include "tests/onair/programas_externos.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <string>

#include "platform/sistema.h"

namespace ondivox::pruebas {

namespace fs = std::filesystem;

std::string entre_comillas(const fs::path& p) {
    return "\"" + p.string() + "\"";
}

bool ejecutar(const std::string& linea, const fs::path& registro) {
    // The order matters: stdout goes to the file first and stderr then follows it; the other way
    // round stderr would stay on the console.
    std::string completa = linea + " > " + entre_comillas(registro) + " 2>&1";
    return std::system(completa.c_str()) == 0;
}

bool hay_programa(const std::string& programa) {
    static std::mutex m;  // guards vistos
    static std::map<std::string, bool> vistos;
    // Held while the program runs, so threads asking together start one check. A negative answer
    // is remembered too.
    std::lock_guard l(m);
    auto it = vistos.find(programa);
    if (it != vistos.end()) return it->second;
    // ffmpeg answers -version; lame and mpg123 answer --version.
    std::string pregunta = programa == "ffmpeg" ? " -version" : " --version";
    // One file per process: tests run side by side in one temporary folder, and under Wine a
    // check whose output file another test holds was seen to pass without the program.
    fs::path registro =
        fs::temp_directory_path() /
        ("ondivox-version-" + programa + "-" + std::to_string(plataforma::pid_propio()) + ".txt");
    bool hay = ejecutar(programa + pregunta, registro);
    std::error_code ec;
    fs::remove(registro, ec);
    return vistos[programa] = hay;
}

void escribir_wav(const fs::path& ruta, int hz, int canales, double segundos) {
    auto muestras = static_cast<std::uint32_t>(std::llround(hz * segundos));
    // Two bytes a sample: one second at 44100 Hz in stereo gives 44100 * 2 * 2 = 176400 bytes.
    std::uint32_t datos = muestras * static_cast<std::uint32_t>(canales) * 2;
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    // WAV numbers are little-endian, so the lowest byte goes first whatever the host's order.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](std::uint32_t v) {
        for (int i = 0; i < 2; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    f.write("RIFF", 4);
    // The size counts what follows this field: 4 for "WAVE", 24 for the format chunk and 8 for the
    // data chunk's header make 36.
    u32(36 + datos);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(static_cast<std::uint32_t>(canales));
    u32(static_cast<std::uint32_t>(hz));
    u32(static_cast<std::uint32_t>(hz * canales * 2));
    u16(static_cast<std::uint32_t>(canales * 2));
    u16(16);
    f.write("data", 4);
    u32(datos);
    // A fixed seed makes the same file on each run.
    std::uint32_t ruido = 12345;
    for (std::uint32_t i = 0; i < muestras; ++i) {
        double s = 0.4 * std::sin(2 * std::numbers::pi * 440.0 * i / hz) +
                   0.2 * std::sin(2 * std::numbers::pi * 1250.0 * i / hz);
        for (int c = 0; c < canales; ++c) {
            ruido = ruido * 1103515245u + 12345u;
            double r = ((ruido >> 16) & 0x7FFF) / 32768.0 - 0.5;
            // The peak is at most 0.4 + 0.2 + 0.05 * 0.5 = 0.625 of full scale, about 20479, so
            // the 16-bit cast cannot overflow.
            auto v = static_cast<std::int16_t>(std::lround((s + 0.05 * r) * 32767));
            u16(static_cast<std::uint16_t>(v));
        }
    }
}

std::optional<long long> muestras_mpg123(const fs::path& mp3, bool sin_huecos) {
    if (!hay_programa("mpg123")) return std::nullopt;
    // Raw output mixed to mono: two bytes a sample whatever the source's channels.
    fs::path crudo = fs::path(mp3).replace_extension(sin_huecos ? ".gapless.raw" : ".raw");
    // Not run through ejecutar, which would send error messages into the same file as the samples.
    std::string linea = "mpg123 -q -m -s " +
                        std::string(sin_huecos ? "--gapless " : "--no-gapless ") +
                        entre_comillas(mp3) + " > " + entre_comillas(crudo);
    if (std::system(linea.c_str()) != 0) return std::nullopt;
    std::error_code ec;
    auto bytes = fs::file_size(crudo, ec);
    if (ec) return std::nullopt;
    fs::remove(crudo, ec);
    return static_cast<long long>(bytes / 2);
}

}  // namespace ondivox::pruebas
