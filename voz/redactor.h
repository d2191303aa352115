// The service's own writer: Spanish templates filled with the request's data and with what the
// weather service and the news feeds say now. It never invents a fact: when it has nothing
// true to say it raises SinDatosVoz with the reason.
#pragma once

#include <stdexcept>
#include <string>

#include "core/json.h"

namespace ondivox::voz {

// Its name in every reply's `motor`; the engine then uses its own phrases for presentations,
// songs and identifications.
inline constexpr const char* REDACTOR_PROPIO = "Redactor propio";

struct SinDatosVoz : std::runtime_error {
    explicit SinDatosVoz(const std::string& motivo) : std::runtime_error(motivo) {}
};

// {texto, motor} for a writing request (its `tipo`, `instrucciones`, `ciudad`, `pais`,
// `feeds`, `evitar`, ...). `ajustes`: the service's settings (the weather addresses).
Json redactar_propio(const Json& datos, const Json& ajustes);

// The instructions without the engine's fixed lead for the kind, so that what is left is the
// request's own data (names, signs, a notice).
std::string datos_de_instrucciones(const std::string& instrucciones);

}  // namespace ondivox::voz
