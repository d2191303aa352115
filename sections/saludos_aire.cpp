// A greeting on the air, read by a voice or as the listener's own recording.
#include <stdexcept>

#include "api/manejador.h"
#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/rutas.h"
#include "onair/despacho.h"
#include "sections/saludos.h"
#include "service/voz.h"

namespace ondivox {

namespace {

// The persona record of an id in personas.json; an empty record for none.
Json persona_de(const Json& pid) {
    if (!verdadero(pid)) return Json::object();
    Json lista = leer_json("personas", Json::array());
    if (lista.is_array())
        for (auto& p : lista)
            if (p.is_object() && campo(p, "id") == pid) return p;
    return Json::object();
}

}  // namespace

Respuesta ruta_saludo_aire(Manejador& m) {
    Json d = m._datos();
    auto id = entero(campo(d, "id"));
    if (!id)
        throw std::invalid_argument("El saludo no tiene un id numérico: " + texto(campo(d, "id")));
    Json c = cfg();
    std::string texto_leido = texto(campo(d, "texto"));
    std::string modo = texto(campo(d, "modo"));

    std::string archivo;
    if (verdadero(campo(d, "usar_audio"))) {
        archivo = texto_de_ruta(bajar_saludo(*id));
    } else {
        Json p = persona_de(campo(d, "persona_id"));
        Json ganancia = tiene(p, "ganancia") ? campo(p, "ganancia") : campo(d, "ganancia");
        if (ganancia.is_null()) ganancia = 0;
        const Json& propia = campo(d, "ganancia_saludo");
        if (!propia.is_null() && propia != Json("")) ganancia = propia;
        Json voz = verdadero(campo(p, "voz_id")) ? campo(p, "voz_id") : campo(d, "voz_id");
        std::string intencion =
            tiene(p, "intencion") ? texto(campo(p, "intencion")) : texto_de(d, "intencion");
        HABLA.nombre.clear();
        archivo = generar_voz(texto_leido, voz, intencion, ganancia, "audios",
                              compacto(campo(d, "modo"), c));
    }

    std::string resultado =
        al_aire(c, ruta_de_texto(archivo), modo, tipos::SALUDO_OYENTE,
                texto_leido.empty() ? "(audio del oyente)" : texto_leido, campo(d, "nivel"));
    // At once, also for a greeting that waits for its moment: the section must not read it
    // again meanwhile.
    estado_saludo(Json{{"id", *id}, {"estado", "emitido"}, {"texto", texto_leido}});
    return Json{{"ok", true}, {"espera", resultado == "espera"}};
}

}  // namespace ondivox
