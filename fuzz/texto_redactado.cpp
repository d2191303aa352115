// Any bytes as the writer's reply to an intervention of the announcer: whatever the service
// sends, the text to voice comes out as well-formed UTF-8, for every kind of segment, and a
// reply of the wrong shape is never an error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "announcer/redaccion_auto.h"
#include "core/json.h"
#include "core/texto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    auto respuesta = ondivox::analizar_json(std::string(reinterpret_cast<const char*>(datos), n));
    if (!respuesta) return 0;
    static const ondivox::Json ajustes = {{"emisora", "Radio Sol"}, {"ciudad", "Quito"}};
    for (const char* seg : {"presentar", "cancion", "identificacion", "clima", "horoscopo"}) {
        ondivox::EncargoAuto e{
            seg, {{"titulo", "Sol"}}, {{"artista", "Ana"}, {"titulo", "Luna"}}, {}, ""};
        std::string t = ondivox::texto_de_respuesta(e, *respuesta, ajustes);
        if (!ondivox::es_utf8(t)) __builtin_trap();
    }
    return 0;
}
