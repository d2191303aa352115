/*
 * Turns a track into one instruction for the writer. The artist is looked up first and, failing
 * that, the title, since tags sometimes hold the two the wrong way round. The record found decides
 * between a card of facts and one of two cards that forbid inventing them.
 */
#include "announcer/ficha.h"

#include <vector>

#include "announcer/artistas.h"
#include "core/lectura.h"
#include "core/texto.h"

namespace ondivox {

namespace {

bool tiene_texto(const Json& d, const char* clave) {
    return !texto_de(d, clave).empty();
}

}  // namespace

std::pair<std::string, bool> ficha_artista(const Json& p) {
    std::string art = recortar(texto(campo(p, "artista")));
    std::string tit = recortar(texto(campo(p, "titulo")));
    Json d = art.empty() ? Json(nullptr) : datos_artista(art);
    bool cambiado = false;

    // A title is looked up only when the artist gave nothing, so a known artist is never
    // displaced.
    if (d.is_null() && !art.empty() && !tit.empty()) {
        Json del_titulo = datos_artista(tit);
        // Asks for a country or a Wikipedia text, stricter than the test below: a type alone is
        // too weak a sign that the title is really an artist.
        if (tiene_texto(del_titulo, "pais") || tiene_texto(del_titulo, "wiki")) {
            d = std::move(del_titulo);
            cambiado = true;
            art = tit;
        }
    }

    // A record with only `desde` or `estilo` does not pass and gets the card without facts.
    if (tiene_texto(d, "pais") || tiene_texto(d, "wiki") || tiene_texto(d, "tipo")) {
        std::vector<std::string> partes;
        if (tiene_texto(d, "tipo")) partes.push_back(texto_de(d, "tipo"));
        if (tiene_texto(d, "pais"))
            partes.push_back("de " + texto_de(d, "pais") + " (dilo en español)");
        if (tiene_texto(d, "desde")) partes.push_back("desde " + texto_de(d, "desde"));
        if (tiene_texto(d, "estilo")) partes.push_back("estilo: " + texto_de(d, "estilo"));
        std::string unidas;
        // A type "grupo", country "Chile" and start "1990" give "grupo, de Chile (dilo en
        // español), desde 1990".
        for (size_t i = 0; i < partes.size(); ++i) {
            if (i) unidas += ", ";
            unidas += partes[i];
        }
        return {"Datos verificados de " + art + ": " + unidas + ". " + texto_de(d, "wiki") +
                    " Usa solo estos datos del artista; no inventes otros. ",
                cambiado};
    }
    if (art.empty())
        return {
            "Esta canción no tiene artista conocido: no nombres a ningún artista ni grupo, "
            "solo el título. ",
            cambiado};
    return {
        "No hay datos verificados del artista: no digas su país, nacionalidad ni historia; "
        "solo nombra canción y artista. ",
        cambiado};
}

}  // namespace ondivox
