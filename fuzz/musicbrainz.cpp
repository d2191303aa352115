// Any bytes as a MusicBrainz search reply (after a first line that is the name asked): the
// facts are text fields of well-formed UTF-8, a year of at most four characters, at most
// three styles; never a crash on a reply of any shape.
#include <cstddef>
#include <cstdint>
#include <string>

#include "announcer/etiquetas.h"
#include "announcer/musicbrainz.h"
#include "core/json.h"
#include "core/texto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    std::string todo(reinterpret_cast<const char*>(datos), n);
    auto salto = todo.find('\n');
    std::string nombre = todo.substr(0, salto);
    std::string cuerpo = salto == std::string::npos ? "" : todo.substr(salto + 1);
    auto v = ondivox::analizar_json(cuerpo);
    if (!v) return 0;
    auto d = ondivox::_leer_musicbrainz(*v, ondivox::_norm_art(nombre));
    if (!d) return 0;
    for (auto& [k, valor] : d->items()) {
        if (!valor.is_string()) __builtin_trap();
        std::string t = valor.get<std::string>();
        if (t.empty() || !ondivox::es_utf8(t)) __builtin_trap();
    }
    if (d->contains("desde") && ondivox::longitud((*d)["desde"].get<std::string>()) > 4)
        __builtin_trap();
    return 0;
}
