// Any bytes as the body of a speech request: its fields taken, or a Spanish refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/errores.h"
#include "core/json.h"
#include "core/texto.h"
#include "voz/tts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    std::string b(reinterpret_cast<const char*>(datos), n);
    if (!ondivox::es_utf8(b)) return 0;
    auto v = ondivox::analizar_json(b);
    if (!v) return 0;
    try {
        auto p = ondivox::voz::pedido_de(*v);
        if (p.texto.empty() || ondivox::longitud(p.texto) > ondivox::voz::TEXTO_MAXIMO)
            std::abort();
        if (p.ganancia < ondivox::voz::GANANCIA_MINIMA ||
            p.ganancia > ondivox::voz::GANANCIA_MAXIMA)
            std::abort();
    } catch (const ondivox::ErrorUsuario&) {
    }
    return 0;
}
