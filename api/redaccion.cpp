/*
 * Adds the station's context to the page's request, sends it to the writing service and corrects
 * the time words in the text that returns.
 */
#include "api/redaccion.h"

#include "announcer/correccion.h"
#include "announcer/personas.h"
#include "api/manejador.h"
#include "core/configuracion.h"
#include "core/lectura.h"
#include "core/reloj.h"
#include "service/cliente.h"
#include "service/contexto.h"

namespace ondivox {

Respuesta ruta_redactar(Manejador& m) {
    Json cuerpo = m._datos();
    // Copied out before the erase, which would destroy the field.
    Json pid = campo(cuerpo, "persona_id");
    cuerpo.erase("persona_id");
    Json conf = cfg();
    // One instant serves both the shift lookup and the correction, so they cannot disagree around
    // a change of hour.
    Momento t = now();
    Json r = srv("/api/redactar",
                 datos_ia(conf, cuerpo, persona(pid), turno_vigente(t, conf).registro), 90);
    const Json& texto = campo(r, "texto");
    if (texto.is_string() && !texto.get<std::string>().empty())
        r["texto"] = corregir_momento(texto.get<std::string>(), t.hora());
    return r;
}

}  // namespace ondivox
