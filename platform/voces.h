// The speech voices that the system itself offers: on Windows, the SAPI voices installed with
// the system or its language packs. Only the Windows build speaks with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondivox::plataforma {

struct VozDelSistema {
    std::string id;       // the last part of the voice's token, the same on every run
    std::string nombre;   // as the system names it
    std::string genero;   // "hombre", "mujer", or "" when the voice does not say
    unsigned idioma = 0;  // Windows' language id (LANGID); 0 when the voice does not say
};

// The installed voices, once each, in the system's order; empty when there are none or the
// speech service cannot be reached.
std::vector<VozDelSistema> voces_del_sistema();

// How the voice speaks, on SAPI's scales.
struct Locucion {
    int velocidad = 0;  // -10 (a third of its normal speed) .. 10 (three times it)
    int tono = 0;       // -10 .. 10
};

// `texto` (UTF-8, plain) spoken by the voice `id` as mono 16-bit samples at `frecuencia` Hz.
// Throws std::runtime_error when there is no such voice or it fails.
std::vector<std::int16_t> hablar_con_voz_del_sistema(const std::string& id,
                                                     const std::string& texto, const Locucion& l,
                                                     int frecuencia);

}  // namespace ondivox::plataforma
