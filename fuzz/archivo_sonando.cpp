// Any bytes as a playout program's now-playing file: always decoded to well-formed UTF-8, and
// the line found is a trimmed piece of one line of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/texto.h"
#include "onair/archivo_sonando.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    std::string_view bytes(reinterpret_cast<const char*>(datos), n);
    const std::string texto = ondivox::decodificar_sonando(bytes);
    if (!ondivox::es_utf8(texto)) std::abort();
    const std::string linea = ondivox::primera_linea(texto);
    if (texto.find(linea) == std::string::npos || ondivox::recortar(linea) != linea) std::abort();
    for (const char* formato : {"artista_titulo", "titulo_artista"}) {
        ondivox::Json p = ondivox::pista_de_linea(linea, formato);
        if (!ondivox::es_utf8(p["artista"].get<std::string>())) std::abort();
        if (!ondivox::es_utf8(p["titulo"].get<std::string>())) std::abort();
    }
    return 0;
}
