#include "announcer/ficha.h"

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

    if (d.is_null() && !art.empty() && !tit.empty()) {
        Json del_titulo = datos_artista(tit);
        if (tiene_texto(del_titulo, "pais") || tiene_texto(del_titulo, "wiki")) {
            d = std::move(del_titulo);
            cambiado = true;
            art = tit;
        }
    }

    if (tiene_texto(d, "pais") || tiene_texto(d, "wiki") || tiene_texto(d, "tipo")) {
        // Joined by appending: GCC 12 at -O3 takes chained joins into a vector for overflows.
        std::string unidas;
        auto parte = [&](const char* antes, const char* clave, const char* despues) {
            if (!tiene_texto(d, clave)) return;
            if (!unidas.empty()) unidas += ", ";
            unidas += antes;
            unidas += texto_de(d, clave);
            unidas += despues;
        };
        parte("", "tipo", "");
        parte("de ", "pais", " (dilo en español)");
        parte("desde ", "desde", "");
        parte("estilo: ", "estilo", "");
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
