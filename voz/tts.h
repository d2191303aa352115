// The speech route's work: a request's fields checked, then text to MP3.
#pragma once

#include <string>

#include "core/json.h"

namespace ondivox::voz {

inline constexpr size_t TEXTO_MAXIMO = 4000;  // characters spoken in one request
inline constexpr double GANANCIA_MINIMA = -24, GANANCIA_MAXIMA = 12;  // dB, clamped

struct PedidoVoz {
    std::string texto;  // without its hint
    std::string voz_id;
    std::string indicacion;
    double ganancia = 0;
    bool compacto = true;
};

// Reads and checks the fields of /api/tts; throws ErrorUsuario with the reason.
PedidoVoz pedido_de(const Json& datos);

// The whole MP3 file for the request.
std::string hablar(const PedidoVoz& p);

}  // namespace ondivox::voz
