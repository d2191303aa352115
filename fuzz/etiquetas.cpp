// Any bytes as a song tag (RadioBoss attributes, a now-playing file): cleaning never grows the
// text and gives well-formed UTF-8; the artist key holds only a-z and 0-9; the placeholder
// tests take anything.
#include <cstddef>
#include <cstdint>
#include <string>

#include "announcer/etiquetas.h"
#include "core/texto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    std::string t(reinterpret_cast<const char*>(datos), n);
    for (bool artista : {false, true}) {
        std::string l = ondivox::_limpiar_etiqueta(t, artista);
        if (!ondivox::es_utf8(l) || ondivox::longitud(l) > ondivox::longitud(t)) __builtin_trap();
    }
    for (char c : ondivox::_norm_art(t))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) __builtin_trap();
    (void)ondivox::_basura_art(t);
    (void)ondivox::_basura_tit(t);
    return 0;
}
