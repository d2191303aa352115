#include "sections/emision.h"

#include "announcer/intervencion.h"
#include "core/configuracion.h"
#include "core/historial.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "onair/despacho.h"
#include "schedule/pausas.h"
#include "sections/arbitraje.h"
#include "sections/estado_prog.h"
#include "sections/saludos.h"

namespace ondivox {

namespace {

// The section stays in `trabajando` for as long as this lives.
class EnObra {
  public:
    explicit EnObra(const std::string& seg) : seg_(seg) {
        PROG.con([&](EstadoProg& p) { p.trabajando.insert(seg_); });
    }
    ~EnObra() {
        PROG.con([&](EstadoProg& p) { soltar(p, seg_); });
    }
    EnObra(const EnObra&) = delete;
    EnObra& operator=(const EnObra&) = delete;

  private:
    std::string seg_;
};

std::string modo_de(const Json& conf) {
    std::string m = texto_de(conf, "modo");
    return m.empty() ? "entre" : m;
}

}  // namespace

Seccion emitir_segmento(const std::string& seg, const Json& conf, const Json& ajustes, bool prueba,
                        bool manual) {
    EnObra en_obra(seg);
    Json registro = conf.is_object() ? conf : Json::object();
    if (prueba || manual) registro["_a_mano"] = true;
    Seccion s = preparar_seccion(seg, registro, ajustes);
    if (prueba) return s;

    ceder_automatico(seg);
    Bloqueo bloqueo;
    if (!manual) {
        // At the item's moment on air, with the settings of that moment.
        bloqueo = [conf] { return bloqueo_prog(conf, now(), cfg()).value_or(""); };
    }
    al_aire(ajustes, ruta_de_texto(s.ruta), modo_de(conf),
            manual ? tipos::PROGRAMACION_MANUAL : tipos::PROGRAMACION, texto_al_aire(seg, s.texto),
            campo(conf, "nivel_musica"), bloqueo);
    if (tiene(s.meta, "saludo_id")) {
        // Marked as soon as the dispatcher has it, also while it waits: the next greeting
        // section must not read it again. A failure leaves it to be read once more.
        try {
            estado_saludo(Json{{"id", campo(s.meta, "saludo_id")},
                               {"estado", "emitido"},
                               {"texto", campo(s.meta, "texto")}});
        } catch (...) {
        }
    }
    return s;
}

Seccion _tema_turno(const std::string& seg, bool prueba, const Json& au, const Json& ajustes) {
    const Json& propio = campo(campo(ajustes, "programacion"), seg);
    Json c = propio.is_object() ? propio : Json::object();
    // Said by the persona on shift or the announcer's, never the section's own.
    for (const char* k : {"persona_id", "voz_id", "ganancia"}) c.erase(k);
    c["modo"] = verdadero(campo(au, "modo")) ? campo(au, "modo") : Json("entre");
    c["segundos"] = verdadero(campo(au, "segundos")) ? campo(au, "segundos") : Json(18);
    if (tiene(au, "nivel_musica"))
        c["nivel_musica"] = campo(au, "nivel_musica");
    else
        c.erase("nivel_musica");

    Seccion s = preparar_seccion(seg, c, ajustes);
    if (prueba || s.ruta.empty()) return s;
    const std::string modo = texto(campo(c, "modo"));
    if (prog_ocupado(0, ajustes, now())) {
        log(tipos::LOCUTOR_AUTOMATICO, s.texto, modo, false,
            "No salió: cedió el turno a una sección de Programación");
        return s;
    }
    al_aire(ajustes, ruta_de_texto(s.ruta), modo, tipos::LOCUTOR_AUTOMATICO,
            texto_al_aire(seg, s.texto), campo(au, "nivel_musica"));
    return s;
}

}  // namespace ondivox
