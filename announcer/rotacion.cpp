/*
 * Picks the next segment by counting through the list of active ones with AUTO's rot, and
 * remembers the pick in ult_seg. Reading and moving both inside one AUTO.con call keeps two
 * callers from taking the same turn. Swaps for a missing next song or city come afterwards and
 * leave the rotation alone.
 */
#include "announcer/rotacion.h"

#include <algorithm>

#include "core/lectura.h"
#include "core/registros.h"
#include "core/texto.h"
#include "sections/arbitraje.h"

namespace ondivox {

std::vector<std::string> segmentos_activos(const Json& au, const Json& ajustes) {
    const Json& encendidos = campo(au, "segmentos");
    std::vector<std::string> r;
    for (const auto* lista : {&SEGMENTOS, &TEMAS_EXTRA})
        for (const std::string& k : *lista)
            if (verdadero(campo(encendidos, k)) && !seg_programado(k, ajustes)) r.push_back(k);
    if (r.empty()) r.push_back("presentar");
    return r;
}

std::string siguiente_segmento(const Json& au, bool hay_siguiente, const Json& ajustes) {
    const std::vector<std::string> lista = segmentos_activos(au, ajustes);
    const bool con_presentar = std::find(lista.begin(), lista.end(), "presentar") != lista.end();
    std::string seg = AUTO.con([&](EstadoAuto& a) {
        const long long n = static_cast<long long>(lista.size());
        // The list may have changed length since the last call, so rot is wrapped here: with n =
        // 3, 7 gives 1 and -1 gives 2.
        const long long i = ((a.rot % n) + n) % n;
        a.rot = i + 1;
        std::string s = lista[static_cast<size_t>(i)];
        if (s != "presentar" && con_presentar && hay_siguiente && a.ult_seg &&
            *a.ult_seg != "presentar") {
            // The segment passed over comes next time.
            s = "presentar";
            a.rot = i;
        }
        a.ult_seg = s;
        return s;
    });
    // ult_seg still says "presentar" after this swap, so the next turn adds no extra presentation.
    if (seg == "presentar" && !hay_siguiente) seg = "cancion";
    if ((seg == "clima" || seg == "noticias") && recortar(texto_de(ajustes, "ciudad")).empty())
        seg = hay_siguiente ? "presentar" : "cancion";
    return seg;
}

}  // namespace ondivox
