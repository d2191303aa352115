// Local playout on a private PulseAudio server with a null sink: the time from the call to
// the first sample of the voice at the sink (read from a low-latency recording of its
// monitor), the time a playback takes beyond the file's length, and how long the ducking
// ramps really last against a stand-in playout program (a copy of paplay).
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "onair/atenuador.h"
#include "onair/reproduccion_local.h"
#include "platform/audio.h"
#include "platform/sistema.h"

namespace fs = std::filesystem;
using namespace ondivox;
using Reloj = std::chrono::steady_clock;

namespace {

// Writes 16-bit PCM with a 440 Hz tone, the same in each channel. Its peak of 12000 is what the
// recorder's threshold in main is set against. One second at 44100 Hz in mono gives 44100 frames
// and 88200 bytes of data.
void escribir_wav(const fs::path& ruta, int hz, int canales, double segundos) {
    auto n = static_cast<uint32_t>(hz * segundos);
    uint32_t datos = n * static_cast<uint32_t>(canales) * 2;
    std::ofstream f(ruta, std::ios::binary);
    // Writes the low b bytes of v, lowest first, whatever the machine's byte order: 44100 in two
    // bytes goes out as 44 AC.
    auto u = [&](uint32_t v, int b) {
        for (int i = 0; i < b; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    f.write("RIFF", 4);
    // The size counts what follows this field: 36 bytes of header and the data, 88236 for one
    // second of mono at 44100 Hz.
    u(36 + datos, 4);
    f.write("WAVEfmt ", 8);
    u(16, 4);
    u(1, 2);
    u(static_cast<uint32_t>(canales), 2);
    u(static_cast<uint32_t>(hz), 4);
    u(static_cast<uint32_t>(hz * canales * 2), 4);
    u(static_cast<uint32_t>(canales * 2), 2);
    u(16, 2);
    f.write("data", 4);
    u(datos, 4);
    // A negative sample passes through uint16_t so that u() sees its two's complement bits: -1
    // goes out as FF FF.
    for (uint32_t i = 0; i < n; ++i)
        for (int c = 0; c < canales; ++c)
            u(static_cast<uint16_t>(
                  static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 440.0 * i / hz))),
              2);
}

double segundos(Reloj::time_point desde) {
    return std::chrono::duration<double>(Reloj::now() - desde).count();
}

// Takes seconds and prints milliseconds. The list is a copy, since it gets sorted, and must not be
// empty. With 9 values the median is the fifth; with 10 it is the upper of the middle two.
void resumen(const char* que, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-48s mediana %7.1f ms  mín %7.1f  máx %7.1f  (n=%zu)\n", que,
                1000 * v[v.size() / 2], 1000 * v.front(), 1000 * v.back(), v.size());
}

}  // namespace

int main() {
    fs::path dir = fs::temp_directory_path() /
                   ("ondivox-medida-audio-" + std::to_string(plataforma::pid_propio()));
    fs::create_directories(dir / "run");
    // A runtime directory and home of its own keep this server's socket and files apart from those
    // of the user's session.
    auto entorno = plataforma::entorno();
    entorno.push_back("XDG_RUNTIME_DIR=" + (dir / "run").string());
    entorno.push_back("HOME=" + dir.string());
    // -n skips the default start-up script, so the null sink and the socket come from the two -L
    // options. Without the idle time of -1 the server could leave while no client is connected.
    auto servidor = plataforma::lanzar_hijo({"pulseaudio",
                                             {"--daemonize=no", "--exit-idle-time=-1", "-n", "-L",
                                              "module-null-sink sink_name=medida rate=48000", "-L",
                                              "module-native-protocol-unix auth-anonymous=1"},
                                             entorno,
                                             false},
                                            dir / "servidor.txt");
    if (!servidor) {
        std::puts("pulseaudio no está instalado");
        return 1;
    }
    // From here on this process's clients reach the private server; the recorder below passes no
    // server name and depends on it.
    plataforma::fijar_variable("PULSE_SERVER",
                               "unix:" + (dir / "run" / "pulse" / "native").string());
    auto arranque = Reloj::now();
    // The mixer throws until the server accepts connections. Tries are 2 ms apart, for 10 s at
    // most.
    for (;;) {
        try {
            plataforma::abrir_mezclador()->sesiones();
            break;
        } catch (const plataforma::FalloAudio&) {
            if (segundos(arranque) > 10) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::printf("servidor listo en %.0f ms\n", 1000 * segundos(arranque));

    escribir_wav(dir / "voz.wav", 44100, 1, 1.0);
    if (std::system(("lame --quiet -b 64 '" + (dir / "voz.wav").string() + "' '" +
                     (dir / "voz.mp3").string() + "'")
                        .c_str()) != 0) {
        std::puts("lame no está instalado");
        return 1;
    }
    std::vector<int> hijos;
    // The sink's monitor read here in chunks of 5 ms, each stamped when it arrived: a sample
    // was at the sink no later than its chunk's stamp.
    std::mutex m;                                          // guards oido
    std::vector<std::pair<Reloj::time_point, bool>> oido;  // chunk's arrival, holds the voice
    // Atomic because the recorder reads it without taking the mutex.
    std::atomic<bool> fin{false};
    std::thread lector([&] {
        pa_sample_spec ss{PA_SAMPLE_S16NE, 48000, 1};
        // The last field is the recording fragment: 480 bytes are 240 samples of 16 bits, 5 ms at
        // 48000 Hz, the same as bloque. The server's default could deliver in larger pieces and
        // blur the stamps.
        pa_buffer_attr attr{static_cast<uint32_t>(-1), 0, 0, 0, 480};
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        int err = 0;
        pa_simple* r = pa_simple_new(nullptr, "medida", PA_STREAM_RECORD, "medida.monitor",
                                     "monitor", &ss, nullptr, &attr, &err);
        if (!r) return;
        int16_t bloque[240];
        while (!fin) {
            if (pa_simple_read(r, bloque, sizeof bloque, &err) < 0) break;
            // The tone peaks at 12000, and a 440 Hz sine of that height passes 1000 about 0.03 ms
            // after a zero crossing, so the threshold adds next to nothing to the delay.
            bool voz = std::any_of(std::begin(bloque), std::end(bloque),
                                   [](int16_t v) { return std::abs(v) > 1000; });
            // Locked only after the blocking read, so main never waits for audio to arrive.
            std::lock_guard g(m);
            oido.emplace_back(Reloj::now(), voz);
        }
        pa_simple_free(r);
    });
    // Gives the recorder time to connect before the first playback is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<double> primera, exceso;
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto t0 = Reloj::now();
        reproducir_local(dir / "voz.mp3");
        // 1.0 is the length given to voz.wav above; change both together. A call of 1.08 s counts
        // as 80 ms over.
        exceso.push_back(segundos(t0) - 1.0);
        std::lock_guard g(m);
        // Chunks stamped before t0 are skipped, as they may still hold the end of the previous
        // playback.
        for (auto& [t, voz] : oido)
            if (t > t0 && voz) {
                primera.push_back(std::chrono::duration<double>(t - t0).count());
                break;
            }
        oido.clear();
    }
    // The first stream on a sink that has been idle since it was made waits longer.
    std::printf("primera reproducción del servidor: primera muestra a %.1f ms, %.1f ms de más\n",
                1000 * primera.front(), 1000 * exceso.front());
    resumen("llamada -> primera muestra (las siguientes)", {primera.begin() + 1, primera.end()});
    resumen("reproducción de 1 s: tiempo de más (las siguientes)",
            {exceso.begin() + 1, exceso.end()});

    // The copy's file name has to match the programa setting given to the Atenuador below.
    // canonical follows links to the real program.
    fs::copy_file(fs::canonical("/usr/bin/paplay"), dir / "zararadio",
                  fs::copy_options::overwrite_existing);
    // Must outlast all the ramps: ten rounds of 350 and 600 ms take about 9.5 s.
    escribir_wav(dir / "tono.wav", 48000, 2, 120);
    auto emisora = plataforma::lanzar_hijo(
        {dir / "zararadio", {"-d", "medida", (dir / "tono.wav").string()}, std::nullopt, false},
        dir / "zararadio.txt");
    if (emisora) hijos.push_back(*emisora);
    Atenuador a;
    Json conf = {{"programa", "zararadio"}};
    while (a.lista().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<double> bajadas, subidas;
    // Each bajar follows a subir, so every ramp starts from the restored volume.
    for (int i = 0; i < 10; ++i) {
        auto t0 = Reloj::now();
        a.bajar(25, conf);
        bajadas.push_back(segundos(t0));
        t0 = Reloj::now();
        a.subir();
        subidas.push_back(segundos(t0));
    }
    // Twelve steps make about 29 ms each on the way down and 50 ms on the way up; what the medians
    // show above 350 and 600 ms is overhead.
    resumen("bajar (rampa de 350 ms, 12 pasos)", bajadas);
    resumen("subir (rampa de 600 ms, 12 pasos)", subidas);

    // Joined while the server still runs: its monitor keeps delivering, so the pending read
    // returns and the thread sees the flag.
    fin = true;
    lector.join();
    for (int h : hijos) plataforma::terminar_hijo(h);
    plataforma::terminar_hijo(*servidor);
    // Last, because the server's socket and both output files live in here.
    fs::remove_all(dir);
}
