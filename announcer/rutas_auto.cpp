#include "announcer/rutas_auto.h"

#include "announcer/intervencion.h"
#include "core/rutas.h"

namespace ondivox {

Respuesta ruta_auto_probar(Manejador&) {
    Intervenida hecha = intervencion_auto(true);
    // A topic of the shift may make its text without a voice file: nothing to listen to.
    if (hecha.ruta.empty())
        return Json{{"texto", hecha.texto}, {"archivo", nullptr}, {"url", nullptr}};
    const std::string nombre = texto_de_ruta(ruta_de_texto(hecha.ruta).filename());
    return Json{
        {"texto", hecha.texto}, {"archivo", hecha.ruta}, {"url", "/media/audios/" + nombre}};
}

}  // namespace ondivox
