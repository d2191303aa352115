// Any bytes as a Deezer search reply (after a first line that is the title searched): the
// decision is the title itself with no artist, or an artist of at least three key characters
// and a non-empty title.
#include <cstddef>
#include <cstdint>
#include <string>

#include "announcer/etiquetas.h"
#include "announcer/separar.h"
#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    std::string todo(reinterpret_cast<const char*>(datos), n);
    auto salto = todo.find('\n');
    std::string titulo = todo.substr(0, salto);
    std::string cuerpo = salto == std::string::npos ? "" : todo.substr(salto + 1);
    auto v = ondivox::analizar_json(cuerpo);
    if (!v) return 0;
    std::string k = ondivox::_norm_art(titulo);
    auto r = ondivox::_leer_deezer(*v, titulo, k);
    if (!r) return 0;
    if (r->first.empty()) {
        if (r->second != titulo) __builtin_trap();
    } else if (ondivox::_norm_art(r->first).size() < 3 || r->second.empty()) {
        __builtin_trap();
    }
    return 0;
}
