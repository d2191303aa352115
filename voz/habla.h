// Spanish speech: the voices offered, the delivery hint that may lead a text, and the
// synthesis itself, as mono samples in [-1, 1]. On Linux from espeak-ng (habla.cpp), on
// Windows from the voices that Windows carries (habla_sistema.cpp).
#pragma once

#include <string>
#include <vector>

#include "core/json.h"

namespace ondivox::voz {

// How a delivery hint makes the voice speak: espeak-ng's rate (words a minute), base pitch and
// pitch range (0-100, 50 is its normal) and the pause between words (tens of milliseconds).
struct Entonacion {
    int velocidad = 160;
    int tono = 50;
    int rango = 50;
    int pausa = 0;
    bool operator==(const Entonacion&) const = default;
};

// A text split into its leading "[hint]" (without brackets, trimmed) and what is spoken.
struct TextoIndicado {
    std::string indicacion;
    std::string texto;
};
TextoIndicado separar_indicacion(const std::string& texto);

// The delivery of a hint, matched without case or accents ("Enérgico" is "energico"); an
// unknown or empty hint gives the voice as it is.
Entonacion entonacion_de(const std::string& indicacion);

// The voice used when a request names none.
inline constexpr const char* VOZ_PREDETERMINADA = "es-419";

// The voices offered, as records {id, nombre, genero, idioma}: on Linux "es" and "es-419",
// each plain and with espeak-ng's variants; on Windows the Spanish voices installed, none
// when it has none.
Json lista_voces();
bool voz_conocida(const std::string& id);

// The synthesiser's sample rate (espeak-ng's own).
int frecuencia_habla();

// Speaks `texto` (plain text, UTF-8) with the voice `voz_id`. Throws std::runtime_error when
// the synthesiser fails, and ErrorUsuario when Windows has no Spanish voice.
std::vector<float> sintetizar(const std::string& texto, const std::string& voz_id,
                              const Entonacion& e);

}  // namespace ondivox::voz
