#include "hora/rutas_hora.h"

#include "core/configuracion.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "hora/anunciador.h"
#include "onair/despacho.h"

namespace ondivox {

namespace {

// The time 6 s ahead: what the listener hears once the voice is made.
std::pair<std::string, std::string> hacer() {
    return generar_hora(momento_de(ahora() + 6));
}

Json respuesta(const std::pair<std::string, std::string>& hecho) {
    return Json{{"texto", hecho.first},
                {"url", "/media/audios/" + texto_de_ruta(ruta_de_texto(hecho.second).filename())}};
}

}  // namespace

Respuesta ruta_hora_ahora(Manejador&) {
    auto hecho = hacer();
    Json c = cfg();
    const Json& h = campo(c, "hora");
    std::string modo = texto_de(h, "modo");
    // Said now: a mode that waits for the song would say a time long gone.
    if (modo.empty() || MODOS_ESPERA.count(modo)) modo = "ahora_encima";
    al_aire(c, ruta_de_texto(hecho.second), modo, tipos::HORA_EXACTA, hecho.first,
            campo(h, "nivel_musica"));
    return respuesta(hecho);
}

Respuesta ruta_hora_probar(Manejador&) {
    return respuesta(hacer());
}

}  // namespace ondivox
