// The voice service in the test process on a free loopback port, with a data folder of its
// own, and the outside tools that judge its sound.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/rutas.h"
#include "api/servidor.h"
#include "core/json.h"
#include "platform/http.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox::pruebas {

class VozEnMarcha {
  public:
    VozEnMarcha();
    ~VozEnMarcha();
    std::string url() const { return "http://127.0.0.1:" + std::to_string(servidor_->puerto()); }
    const std::filesystem::path& datos() const { return tmp_.ruta(); }

    // POSTs `cuerpo` as the engine does (the envelope in front).
    plataforma::RespuestaHttp pedir(const std::string& ruta, const Json& cuerpo = Json::object());
    plataforma::RespuestaHttp pedir_crudo(const std::string& ruta, const std::string& cuerpo,
                                          const std::string& metodo = "POST");
    // Writes settings fields over the defaults.
    void ajustar(const Json& campos);

  private:
    CarpetaTemporal tmp_;
    TablaRutas tabla_;
    std::optional<Servidor> servidor_;
    std::thread hilo_;
};

// What a program printed (standard output and error), or absent when it is not installed or
// did not end within a minute.
std::optional<std::string> salida_de(const std::vector<std::string>& orden);

struct Sonoridad {
    double integrada;  // LUFS
    double pico;       // dBTP
};
// ffmpeg's ebur128 filter on an MP3 file; absent without ffmpeg.
std::optional<Sonoridad> medir_con_ffmpeg(const std::filesystem::path& mp3);
// The length in seconds that mpg123 decodes; absent without mpg123.
std::optional<double> duracion_con_mpg123(const std::filesystem::path& mp3);

// A mono 16-bit WAV of a tone, as the listener page records.
std::string wav_de_tono(double segundos, int frecuencia = 48000, double amplitud = 0.3);

}  // namespace ondivox::pruebas
