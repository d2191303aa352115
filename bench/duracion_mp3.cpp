// duracion_mp3 on a long file (tens of MB, made here at run time) beside the time that
// mpg123 -t takes to go through the same file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "onair/duracion_mp3.h"

namespace fs = std::filesystem;

namespace {

// A minimum, not an exact size: flujo_grande stops at the first whole piece that reaches it.
constexpr size_t TAMANO = 40u << 20;

// Sends both output streams to a log file, so the tool's messages stay out of the printed figures.
// A missing program makes the shell return a nonzero status, hence false. Callers quote their own
// paths.
bool ejecutar(const std::string& linea) {
    return std::system((linea + " > " + "\"" +
                        (fs::temp_directory_path() / "ondivox-medida-registro.txt").string() +
                        "\" 2>&1")
                           .c_str()) == 0;
}

// A file that cannot be opened gives an empty string, which flujo_grande takes as having no piece.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Writes 16-bit stereo PCM, 4 bytes per sample pair. The integers go out in the machine's own byte
// order, so this relies on a little-endian one, as WAV requires.
void escribir_wav(const fs::path& ruta, int hz, double segundos) {
    std::ofstream f(ruta, std::ios::binary);
    auto n = static_cast<std::uint32_t>(hz * segundos);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    // Counts what follows this field: 36 bytes of header plus the audio. At 44100 Hz and 60 s, n
    // is 2,646,000 and the value 10,584,036.
    u32(36 + n * 4);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(static_cast<std::uint32_t>(hz));
    u32(static_cast<std::uint32_t>(hz * 4));
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(n * 4);
    // The fixed seed gives the same noise, and so the same source audio, on each run.
    std::mt19937 azar(1);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The sum stays between -0.3 and 0.35, so scaling by 32767 cannot overflow 16 bits.
        double s =
            0.3 * std::sin(2 * std::numbers::pi * 440.0 * i / hz) + 0.05 * (azar() % 1000 / 1000.0);
        auto v = static_cast<std::int16_t>(s * 32767);
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v));
    }
}

// Real frames from lame repeated up to TAMANO; without lame, plain 320 kbit/s frames.
std::string flujo_grande(const fs::path& carpeta, std::string& origen) {
    fs::path wav = carpeta / "fuente.wav", mp3 = carpeta / "fuente.mp3";
    escribir_wav(wav, 44100, 60);
    std::string trozo;
    // With -t lame leaves out its info frame, which would head the repeated stream with the frame
    // count of one piece only.
    if (ejecutar("lame --quiet -t -b 320 \"" + wav.string() + "\" \"" + mp3.string() + "\"")) {
        trozo = leer(mp3);
        origen = "lame -t -b 320";
    }
    // Tests the piece and not the command's result, so an output that could not be read also falls
    // back.
    if (trozo.empty()) {
        std::string t = std::string("\xFF\xFB\xE0\xC4", 4) + std::string(1040 - 4, '\0');
        for (int i = 0; i < 1000; ++i) trozo += t;
        origen = "tramas hechas a mano (sin lame)";
    }
    // Appends whole pieces only; a minute at 320 kbit/s is about 2.4 MB, so about 18 copies.
    std::string r;
    while (r.size() < TAMANO) r += trozo;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path carpeta =
        fs::temp_directory_path() / ("ondivox-medida-" + std::to_string(std::random_device{}()));
    fs::create_directories(carpeta);
    std::string origen;
    fs::path grande = carpeta / "grande.mp3";
    {
        // The inner block closes the stream, so all bytes are written out before file_size is
        // asked.
        std::ofstream f(grande, std::ios::binary);
        f << flujo_grande(carpeta, origen);
    }
    const double mb = static_cast<double>(fs::file_size(grande)) / (1 << 20);

    benchmark::Initialize(&argc, argv);
    // Captures grande by reference; that holds because the body runs inside
    // RunSpecifiedBenchmarks, while main's locals and the file still exist.
    benchmark::RegisterBenchmark("duracion_mp3/archivo_grande", [&](benchmark::State& estado) {
        for (auto _ : estado) benchmark::DoNotOptimize(ondivox::duracion_mp3(grande));
        estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) *
                                 static_cast<std::int64_t>(fs::file_size(grande)));
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();

    using reloj = std::chrono::steady_clock;
    // Keeps the fastest of five passes, the one least disturbed by other work; the huge start
    // value lets the first pass replace it.
    double mejor = 1e9;
    std::optional<double> d;
    for (int i = 0; i < 5; ++i) {
        auto t0 = reloj::now();
        d = ondivox::duracion_mp3(grande);
        mejor = std::min(mejor, std::chrono::duration<double>(reloj::now() - t0).count());
    }
    std::printf("\narchivo: %.1f MB (%s), %.1f s de audio\n", mb, origen.c_str(), d.value_or(0));
    std::printf("duracion_mp3: %.1f ms, %.0f MB/s\n", mejor * 1000, mb / mejor);
    // A single run, whose time also includes starting the shell and the process.
    auto t0 = reloj::now();
    if (ejecutar("mpg123 -q -t \"" + grande.string() + "\"")) {
        double t = std::chrono::duration<double>(reloj::now() - t0).count();
        std::printf("mpg123 -t:    %.1f ms, %.0f MB/s (decodifica todo el audio)\n", t * 1000,
                    mb / t);
    } else {
        std::printf("mpg123 -t:    no disponible\n");
    }
    std::error_code ec;
    fs::remove_all(carpeta, ec);
    // The log sits outside carpeta, so it needs its own removal.
    fs::remove(fs::temp_directory_path() / "ondivox-medida-registro.txt", ec);
    benchmark::Shutdown();
    return 0;
}
