#include "announcer/rutas_auto.h"

#include "announcer/intervencion.h"
#include "core/rutas.h"

namespace ondivox {

Respuesta ruta_auto_probar(Manejador&) {
    Intervenida hecha = intervencion_auto(true);
    const std::string nombre = texto_de_ruta(ruta_de_texto(hecha.ruta).filename());
    return Json{
        {"texto", hecha.texto}, {"archivo", hecha.ruta}, {"url", "/media/audios/" + nombre}};
}

}  // namespace ondivox
