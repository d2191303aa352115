/*
 * Turns raw track records into the artist and title the writer gets. Tags are cleaned first,
 * because the search for an artist inside the title works on the cleaned title.
 */
#include "announcer/pistas.h"

#include <utility>

#include "announcer/etiquetas.h"
#include "announcer/ficha.h"
#include "announcer/separar.h"
#include "core/lectura.h"

namespace ondivox {

PistaLimpia _etiquetas_de(const Json& pista) {
    const std::string titulo = texto(campo(pista, "titulo"));
    PistaLimpia r;
    r.artista = _limpiar_etiqueta(texto(campo(pista, "artista")), true);
    // An emptied placeholder is what lets limpiar_pistas look for the real artist in the title.
    if (_basura_art(r.artista)) r.artista.clear();
    r.titulo = _limpiar_etiqueta(titulo);
    if (r.titulo.empty()) r.titulo = titulo;
    return r;
}

PistasLimpias limpiar_pistas(const Json& act, const Json& sig) {
    PistasLimpias r{_etiquetas_de(act), _etiquetas_de(sig)};
    for (PistaLimpia* p : {&r.siguiente, &r.actual}) {
        if (!p->artista.empty() || p->titulo.empty()) continue;
        auto [artista, titulo] = _separar_artista(p->titulo);
        p->artista = std::move(artista);
        p->titulo = std::move(titulo);
    }
    return r;
}

std::string ficha_de(PistaLimpia& p) {
    // The card is optional, so even a failure that is not a std::exception must not stop the
    // announcement.
    try {
        auto [ficha, cambiado] = ficha_artista(Json{{"artista", p.artista}, {"titulo", p.titulo}});
        if (cambiado) std::swap(p.artista, p.titulo);
        return ficha;
    } catch (...) {
        return "";
    }
}

}  // namespace ondivox
