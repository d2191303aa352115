#include "sections/rutas_prog.h"

#include "api/manejador.h"
#include "core/configuracion.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/rutas.h"
#include "sections/arbitraje.h"
#include "sections/emision.h"
#include "sections/estado_prog.h"

namespace ondivox {

namespace {

// The section is checked and claimed in one step, so two requests never prepare it at once;
// emitir_segmento keeps it claimed and lets it go when it ends.
class Reservada {
  public:
    explicit Reservada(const std::string& seg) : seg_(seg) {
        bool libre = PROG.con([&](EstadoProg& p) {
            if (p.trabajando.count(seg_)) return false;
            p.trabajando.insert(seg_);
            return true;
        });
        if (!libre) throw ErrorUsuario("Esa sección ya se está preparando. Espera unos segundos.");
    }
    ~Reservada() {
        PROG.con([&](EstadoProg& p) { soltar(p, seg_); });
    }
    Reservada(const Reservada&) = delete;
    Reservada& operator=(const Reservada&) = delete;

  private:
    std::string seg_;
};

Respuesta probar_o_aire(Manejador& m, bool prueba) {
    const std::string seg = m.parametro("seccion");
    if (!es_seccion(seg)) throw ErrorUsuario("Sección desconocida");
    Reservada reservada(seg);

    Json c = cfg();
    const Json& guardado = campo(campo(c, "programacion"), seg);
    Json registro = guardado.is_object() ? guardado : Json::object();
    // The page's unsaved settings count for this request only.
    const Json cuerpo = m._datos();
    for (const auto& [k, v] : cuerpo.items()) registro[k] = v;

    Seccion s;
    try {
        s = emitir_segmento(seg, registro, c, prueba, !prueba);
    } catch (const SinDatos& e) {
        throw ErrorUsuario(nombre_seg(seg) + ": " + e.what());
    }
    return Json{{"texto", s.texto},
                {"url", "/media/audios/" + texto_de_ruta(ruta_de_texto(s.ruta).filename())}};
}

}  // namespace

Respuesta ruta_prog_probar(Manejador& m) {
    return probar_o_aire(m, true);
}

Respuesta ruta_prog_aire(Manejador& m) {
    return probar_o_aire(m, false);
}

}  // namespace ondivox
