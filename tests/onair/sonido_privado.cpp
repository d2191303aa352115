#include "sonido_privado.h"

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "platform/audio.h"
#include "platform/sistema.h"
#include "programas_externos.h"

namespace ondivox::pruebas {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> en_path(const std::string& programa) {
    auto path = plataforma::variable("PATH");
    if (!path) return std::nullopt;
    std::stringstream ss(*path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        std::error_code ec;
        fs::path p = fs::path(dir) / programa;
        if (!dir.empty() && fs::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
}

}  // namespace

bool salida_pulse() {
    return std::string_view(ONDIVOX_PRUEBAS_SUFIJO_EXE).empty();
}

SonidoPrivado::SonidoPrivado() {
    if (!salida_pulse()) {
        motivo_ = "el servidor de sonido privado es de Linux; Windows suena por MCI";
        return;
    }
    auto pulseaudio = en_path("pulseaudio");
    if (!pulseaudio || !en_path("paplay") || !en_path("parec")) {
        motivo_ = "pulseaudio y pulseaudio-utils no están instalados";
        return;
    }
    fs::path run = carpeta() / "run";
    fs::create_directories(run);
    auto entorno = plataforma::entorno();
    entorno.push_back("XDG_RUNTIME_DIR=" + run.string());
    entorno.push_back("HOME=" + carpeta().string());
    servidor_ = plataforma::lanzar_hijo(
        {*pulseaudio,
         {"--daemonize=no", "--exit-idle-time=-1", "-n", "--log-target=stderr", "-L",
          "module-null-sink sink_name=prueba rate=48000", "-L",
          "module-native-protocol-unix auth-anonymous=1"},
         entorno,
         false},
        carpeta() / "servidor.txt");
    if (!servidor_) {
        motivo_ = "pulseaudio no arrancó";
        return;
    }
    antes_ = plataforma::variable("PULSE_SERVER");
    plataforma::fijar_variable("PULSE_SERVER", "unix:" + (run / "pulse" / "native").string());
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limite) {
        try {
            plataforma::abrir_mezclador()->sesiones();
            return;
        } catch (const plataforma::FalloAudio&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    motivo_ = "pulseaudio no respondió: " + leer(carpeta() / "servidor.txt");
}

SonidoPrivado::~SonidoPrivado() {
    for (int h : hijos_) plataforma::terminar_hijo(h);
    if (servidor_) plataforma::terminar_hijo(*servidor_);
    if (antes_)
        plataforma::fijar_variable("PULSE_SERVER", *antes_);
    else
        plataforma::borrar_variable("PULSE_SERVER");
}

std::optional<int> SonidoPrivado::programa_de_emision(const std::string& nombre, double segundos) {
    fs::path copia = carpeta() / nombre;
    fs::copy_file(fs::canonical(*en_path("paplay")), copia, fs::copy_options::overwrite_existing);
    fs::path tono = carpeta() / (nombre + ".wav");
    escribir_wav(tono, 48000, 2, segundos);
    auto pid =
        plataforma::lanzar_hijo({copia, {"-d", "prueba", tono.string()}, std::nullopt, false},
                                carpeta() / (nombre + ".txt"));
    if (pid) hijos_.push_back(*pid);
    return pid;
}

void SonidoPrivado::grabar() {
    auto pid = plataforma::lanzar_hijo(
        {*en_path("parec"),
         {"-d", "prueba.monitor", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
          "--latency-msec=20", (carpeta() / "monitor.raw").string()},
         std::nullopt,
         false},
        carpeta() / "parec.txt");
    if (pid) hijos_.push_back(*pid);
    // Recording has begun once the first bytes are there.
    esperar_que([&] {
        std::error_code ec;
        return fs::file_size(carpeta() / "monitor.raw", ec) > 0 && !ec;
    });
}

std::vector<std::int16_t> SonidoPrivado::grabado() {
    std::string b = leer(carpeta() / "monitor.raw");
    std::vector<std::int16_t> r(b.size() / 2);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<std::int16_t>(static_cast<unsigned char>(b[2 * i]) |
                                         (static_cast<unsigned char>(b[2 * i + 1]) << 8));
    return r;
}

std::vector<double> niveles(const std::vector<std::int16_t>& muestras, int ms) {
    size_t n = static_cast<size_t>(48 * ms);
    std::vector<double> r;
    for (size_t i = 0; i + n <= muestras.size(); i += n) {
        double suma = 0;
        for (size_t j = i; j < i + n; ++j) suma += double(muestras[j]) * muestras[j];
        r.push_back(std::sqrt(suma / double(n)) / 32768.0);
    }
    return r;
}

std::optional<fs::path> voz_mp3(const fs::path& carpeta, const std::string& nombre,
                                double segundos) {
    if (!hay_programa("lame")) return std::nullopt;
    fs::path wav = carpeta / (nombre + ".wav"), mp3 = carpeta / (nombre + ".mp3");
    escribir_wav(wav, 44100, 1, segundos);
    if (!ejecutar("lame --quiet -b 64 " + entre_comillas(wav) + " " + entre_comillas(mp3),
                  carpeta / "lame.txt"))
        return std::nullopt;
    return mp3;
}

}  // namespace ondivox::pruebas

// ThreadSanitizer cannot see the atomics inside libpulse (not built with it): the library's
// lock-free pools hand one connection's freed packets to another thread's connection, which
// it reports as races. Only read by TSan builds.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libpulsecommon\n"
           "race:libpulsecommon\n"
           "called_from_lib:libpulse.so\n"
           "race:libpulse.so\n"
           "called_from_lib:libpulse-simple\n"
           "race:libpulse-simple\n";
}
