// Any bytes as a Wikipedia search reply or page summary (after a first line that is the name
// asked): titles kept only when their key is the name's, a sentence of at most 260 characters
// of well-formed UTF-8, and summary addresses of safe ASCII only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "announcer/etiquetas.h"
#include "announcer/wikipedia.h"
#include "core/json.h"
#include "core/texto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    std::string todo(reinterpret_cast<const char*>(datos), n);
    auto salto = todo.find('\n');
    std::string nombre = todo.substr(0, salto);
    std::string cuerpo = salto == std::string::npos ? "" : todo.substr(salto + 1);
    auto v = ondivox::analizar_json(cuerpo);
    if (!v) return 0;
    std::string k = ondivox::_norm_art(nombre);
    for (const auto& t : ondivox::_titulos_wiki(*v, k)) {
        if (k.empty()) __builtin_trap();
        for (unsigned char c : ondivox::ruta_resumen_wiki(t))
            if (c <= ' ' || c >= 0x7f || c == '?' || c == '#') __builtin_trap();
    }
    std::string f = ondivox::_frase_wiki(*v);
    if (!ondivox::es_utf8(f) || ondivox::longitud(f) > 260) __builtin_trap();
    return 0;
}
