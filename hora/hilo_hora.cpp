// The time announcer's loop, wired to the configuration and the dispatcher.
#include "core/configuracion.h"
#include "core/registros.h"
#include "hora/anunciador.h"
#include "onair/despacho.h"

namespace ondivox {

Bucle hilo_hora() {
    return lanzar_bucle("hilo_hora", 0.2, [] {
        return paso_hora(cfg(), generar_hora,
                         [](const Json& conf, const std::string& archivo, const std::string& modo,
                            const std::string& texto, const Json& nivel) {
                             al_aire(conf, archivo, modo, tipos::HORA_EXACTA, texto, nivel);
                         });
    });
}

}  // namespace ondivox
