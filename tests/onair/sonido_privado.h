// A private PulseAudio server with a null sink, for the tests of the real sound output: its
// own runtime folder under a temporary folder, ended by its pid. This process and the
// programs it starts reach it through PULSE_SERVER.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../fakes/carpeta_temporal.h"

namespace ondivox::pruebas {

class SonidoPrivado {
  public:
    SonidoPrivado();
    ~SonidoPrivado();
    SonidoPrivado(const SonidoPrivado&) = delete;
    SonidoPrivado& operator=(const SonidoPrivado&) = delete;

    // Why the server is not there ("" when it is): tests skip with this text.
    const std::string& motivo() const { return motivo_; }
    const std::filesystem::path& carpeta() const { return tmp_.ruta(); }

    // Starts a copy of paplay under `nombre` (a copy, not a link: the server reports the
    // real executable) playing a tone of `segundos`; its pid, or absent.
    std::optional<int> programa_de_emision(const std::string& nombre, double segundos);
    // Records the sink's monitor as 16-bit mono at 48 kHz, with little latency, from now on.
    void grabar();
    // What the recording holds so far.
    std::vector<std::int16_t> grabado();

  private:
    CarpetaTemporal tmp_;
    std::string motivo_;
    std::optional<int> servidor_;
    std::vector<int> hijos_;
    std::optional<std::string> antes_;  // PULSE_SERVER before the server was started
};

// Whether the system's sound output is a PulseAudio server (Linux); on Windows it is MCI.
bool salida_pulse();

// The root mean square of each window of `ms` milliseconds, as a fraction of full scale.
std::vector<double> niveles(const std::vector<std::int16_t>& muestras, int ms = 10);

// A mono MP3 of `segundos` of tone made with lame, or absent when lame is not there.
std::optional<std::filesystem::path> voz_mp3(const std::filesystem::path& carpeta,
                                             const std::string& nombre, double segundos);

}  // namespace ondivox::pruebas
