/*
 * Serves the two routes that act on the engine's process. Each takes a copy of its replaceable
 * function and falls back to the platform's when that is empty.
 */
#include "api/proceso.h"

#include <utility>

#include "api/manejador.h"
#include "core/almacen.h"
#include "core/errores.h"
#include "core/hilos.h"
#include "core/protegido.h"
#include "core/rutas.h"
#include "platform/sistema.h"

namespace ondivox {

namespace {

Protegido<AbrirCarpeta> ABRIR;
Protegido<Salir> SALIR;

}  // namespace

void usar_abrir_carpeta(AbrirCarpeta abrir) {
    ABRIR.poner(std::move(abrir));
}

void usar_salir(Salir salir) {
    SALIR.poner(std::move(salir));
}

Respuesta abrir_carpeta_datos(Manejador&) {
    auto abrir = ABRIR.copia();
    bool abierta = abrir ? abrir(APP_DIR) : plataforma::abrir_carpeta(APP_DIR);
    // `Manejador::responder` turns this into a 400 with the folder's path, so the user can open it
    // by hand.
    if (!abierta)
        throw ErrorUsuario("No se pudo abrir la carpeta de datos (" + texto_de_ruta(APP_DIR) +
                           ").");
    return Json{{"ok", true}};
}

Respuesta salir_del_motor(Manejador&) {
    // The answer goes out first; then the process ends at once, as the watchdog ends it.
    auto salir = SALIR.copia();
    // Ending the process here would cut off the reply, so a thread does it after `ESPERA_SALIR`.
    // The lambda owns its copy of `salir`, and a later `usar_salir` does not affect it.
    lanzar_hilo(
        "salir",
        [salir] {
            if (salir)
                salir(0);
            else
                plataforma::salir_ya(0);
        },
        ESPERA_SALIR);
    return Json{{"ok", true}};
}

}  // namespace ondivox
