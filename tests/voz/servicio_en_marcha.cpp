/*
 * Runs the voice service inside the test process and gives the tests what they need to question it
 * and to judge its sound. The constructor prepares the data folder and the routes, then serves
 * from a background thread until the destructor stops it. Requests go over real HTTP, and settings
 * are changed by rewriting the stored ones. The sound helpers run ffmpeg or mpg123 as child
 * processes and read what they leave in a temporary folder, giving an absent result when the
 * program is not there. The tone generator builds its WAV byte by byte, so test recordings need no
 * files.
 */
#include "tests/voz/servicio_en_marcha.h"

#include <cmath>
#include <cstdint>
#include <regex>
#include <sstream>

#include "core/almacen.h"
#include "core/rutas.h"
#include "platform/sistema.h"
#include "voz/ajustes.h"
#include "voz/saludos.h"
#include "voz/servicio.h"
#include "voz/wav.h"

namespace ondivox::pruebas {

namespace fs = std::filesystem;
constexpr double PI = 3.14159265358979323846;

// The order matters: the data folder must be set before anything reads or writes it, the table
// filled before the server gets it, and the server in place before the thread uses it. Port 0 asks
// for a free port, so test processes do not compete for one.
VozEnMarcha::VozEnMarcha() {
    voz::preparar_carpeta_voz(tmp_.ruta());
    // The pace of greetings is kept outside this object, so without this an earlier test in the
    // same process could use up the next one's allowance.
    voz::olvidar_ritmo();
    voz::rutas_de_voz(tabla_);
    servidor_.emplace(0, tabla_);
    hilo_ = std::thread([this] { servidor_->servir(); });
}

// Stopping comes first, because join waits for the serving loop to end. Without the join,
// destroying a running std::thread would end the process.
VozEnMarcha::~VozEnMarcha() {
    servidor_->detener();
    hilo_.join();
}

plataforma::RespuestaHttp VozEnMarcha::pedir(const std::string& ruta, const Json& cuerpo) {
    Json sobre = Json{{"equipo_id", "0123456789abcdef0123456789abcdef"}, {"pc_nombre", "ESTUDIO"}};
    // The caller's fields go in last, so a test can replace an envelope field by giving one of the
    // same name.
    for (auto& [k, v] : cuerpo.items()) sobre[k] = v;
    return pedir_crudo(ruta, texto_json(sobre));
}

plataforma::RespuestaHttp VozEnMarcha::pedir_crudo(const std::string& ruta,
                                                   const std::string& cuerpo,
                                                   const std::string& metodo) {
    plataforma::PeticionHttp p;
    p.metodo = metodo;
    p.url = url() + ruta;
    p.cuerpo = cuerpo;
    if (metodo == "POST") p.cabeceras = {{"Content-Type", "application/json"}};
    // The wait and the size limit are generous, 60 seconds and 64 MiB, so that slow work or long
    // audio in a reply does not fail a test.
    p.espera_respuesta = 60;
    p.limite_cuerpo = 64 * 1024 * 1024;
    return plataforma::http_pedir(p);
}

// Starts from the current settings and replaces whole top-level fields, so successive calls add up
// and fields not named keep their value.
void VozEnMarcha::ajustar(const Json& campos) {
    Json a = voz::ajustes();
    for (auto& [k, v] : campos.items()) a[k] = v;
    guardar_json("ajustes", a);
}

namespace {

std::optional<fs::path> en_ruta(const std::string& programa) {
    auto ruta = plataforma::variable("PATH");
    if (!ruta) return std::nullopt;
    std::stringstream s(*ruta);
    std::string carpeta;
    while (std::getline(s, carpeta, ':')) {
        // With an error code, a folder that cannot be examined counts as not holding the program,
        // where the other overload would throw.
        std::error_code ec;
        fs::path p = fs::path(carpeta) / programa;
        if (!carpeta.empty() && fs::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
}

}  // namespace

// The first element is the program and the rest its arguments; an empty list throws from at(0).
std::optional<std::string> salida_de(const std::vector<std::string>& orden) {
    auto programa = en_ruta(orden.at(0));
    if (!programa) return std::nullopt;
    CarpetaTemporal tmp;
    plataforma::Lanzamiento l;
    l.programa = *programa;
    l.argumentos.assign(orden.begin() + 1, orden.end());
    fs::path salida = tmp.ruta() / "salida.txt";
    auto pid = plataforma::lanzar_hijo(l, salida);
    if (!pid) return std::nullopt;
    if (!plataforma::esperar_hijo(*pid, 60)) {
        // The child is ended before returning, since the temporary folder that holds its output
        // goes away with this function.
        plataforma::terminar_hijo(*pid);
        return std::nullopt;
    }
    return leer(salida);
}

// The null output makes ffmpeg decode and measure without writing any audio. The figures come in
// its log, which is why the captured text is searched.
std::optional<Sonoridad> medir_con_ffmpeg(const fs::path& mp3) {
    auto s = salida_de({"ffmpeg", "-hide_banner", "-nostats", "-i", texto_de_ruta(mp3), "-af",
                        "ebur128=peak=true", "-f", "null", "-"});
    if (!s) return std::nullopt;
    // The summary at the end: "I:  -16.1 LUFS" and, under "True peak:", "Peak:  -1.5 dBFS".
    std::regex re_i(R"(I:\s+(-?[0-9.]+|-inf) LUFS)"), re_p(R"(Peak:\s+(-?[0-9.]+|-inf) dBFS)");
    std::string t = *s;
    double integrada = NAN, pico = NAN;
    // The filter also logs running values while it works, so each match overwrites the one before
    // and the summary at the end wins. A value of "-inf" is read by stod as minus infinity, which
    // is not NaN, so silence still gives a result.
    for (auto it = std::sregex_iterator(t.begin(), t.end(), re_i); it != std::sregex_iterator();
         ++it)
        integrada = std::stod((*it)[1]);
    for (auto it = std::sregex_iterator(t.begin(), t.end(), re_p); it != std::sregex_iterator();
         ++it)
        pico = std::stod((*it)[1]);
    if (std::isnan(integrada) || std::isnan(pico)) return std::nullopt;
    return Sonoridad{integrada, pico};
}

std::optional<double> duracion_con_mpg123(const fs::path& mp3) {
    CarpetaTemporal tmp;
    fs::path wav = tmp.ruta() / "decodificado.wav";
    auto s = salida_de({"mpg123", "-q", "-w", texto_de_ruta(wav), texto_de_ruta(mp3)});
    if (!s) return std::nullopt;
    auto g = voz::leer_wav(leer(wav));
    if (!g) return std::nullopt;
    // The reader averages channels to mono, so the number of samples is the number of frames and
    // dividing by the rate gives seconds for stereo too.
    return double(g->muestras.size()) / g->frecuencia;
}

std::string wav_de_tono(double segundos, int frecuencia, double amplitud) {
    auto n = static_cast<std::uint32_t>(segundos * frecuencia);
    std::string b;
    // Writes the low byte first, as WAV requires, whatever the byte order of the machine.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&](std::uint16_t v) {
        b += static_cast<char>(v & 0xff);
        b += static_cast<char>(v >> 8);
    };
    b += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 is 36, plus 2
    // bytes a sample. Two seconds at 48000 Hz are 96000 samples, which gives 192036.
    u32(36 + 2 * n);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<std::uint32_t>(frecuencia));
    u32(static_cast<std::uint32_t>(2 * frecuencia));
    u16(2);
    u16(16);
    b += "data";
    u32(2 * n);
    // An amplitude of 0.3 peaks at about 9830 of 32767. It must not go above 1, or the value would
    // no longer fit in 16 bits.
    for (std::uint32_t i = 0; i < n; ++i)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(
            amplitud * 32767 * std::sin(2 * PI * 440 * i / frecuencia))));
    return b;
}

}  // namespace ondivox::pruebas
