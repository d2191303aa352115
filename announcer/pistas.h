// The current and next song as the writer is told them: tags cleaned, placeholder artists
// dropped, an artist written inside the title taken out of it, and the artist card.
#pragma once

#include <string>

#include "core/json.h"

namespace ondivox {

struct PistaLimpia {
    std::string artista, titulo;
};

// One track record's tags cleaned: a title that cleaning empties stays as it was.
PistaLimpia _etiquetas_de(const Json& pista);

struct PistasLimpias {
    PistaLimpia actual, siguiente;
};
// Both tracks cleaned; then, the next track first, a track with a title and no artist gets
// the artist found inside its title.
PistasLimpias limpiar_pistas(const Json& act, const Json& sig);

// The artist card of `p`, swapping its artist and title when the card found the artist in
// the title. Any failure of the lookups gives "".
std::string ficha_de(PistaLimpia& p);

}  // namespace ondivox
