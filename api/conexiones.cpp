/*
 * Runs the settings page's connection tests, each with the configuration read at that moment, and
 * passes the work to the on-air modules. The mixer routes get their ducker through aten(), held in
 * an atomic pointer so it can be changed while requests run. The ducking test undoes its effect
 * before it returns, whereas the microphone route leaves RadioBoss and SONANDO changed.
 */
#include "api/conexiones.h"

#include <atomic>
#include <string>

#include "api/manejador.h"
#include "core/configuracion.h"
#include "core/errores.h"
#include "core/historial.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/tiempo.h"
#include "onair/archivo_sonando.h"
#include "onair/atenuador.h"
#include "onair/radioboss.h"
#include "onair/sonando.h"

namespace ondivox {

namespace {

std::atomic<Atenuador*> ATENUADOR_DE_RUTAS{nullptr};

Atenuador& aten() {
    // Loaded once, so the pointer tested is the one used even if it is changed in between.
    Atenuador* a = ATENUADOR_DE_RUTAS.load();
    return a ? *a : ATEN;
}

}  // namespace

void usar_atenuador_de_rutas(Atenuador* a) {
    ATENUADOR_DE_RUTAS.store(a);
}

Respuesta probar_archivo_sonando(Manejador&) {
    auto [linea, pista] = leer_archivo_sonando(cfg());
    return Json{{"linea", linea}, {"pista", pista}};
}

Respuesta sesiones_de_audio(Manejador&) {
    return Json{{"sesiones", aten().lista()}};
}

Respuesta probar_atenuar(Manejador&) {
    Json conf = cfg();
    Atenuador& a = aten();
    // A duck_nivel that gives no whole number counts as 25.
    a.bajar(entero(campo(conf, "duck_nivel")).value_or(25), conf);
    // bajar left one ducking in force: subir ends it whatever happens meanwhile.
    struct Subir {
        Atenuador& a;
        ~Subir() { a.subir(); }
    } subir{a};
    dormir(ESPERA_ATENUAR);
    return Json{{"ok", true}};
}

Respuesta probar_radioboss(Manejador&) {
    std::string r = rb_reproduccion(cfg());
    // Any '<' in the reply is taken as RadioBoss's XML; an empty or plain text reply gives ok:
    // false.
    return Json{{"ok", r.find('<') != std::string::npos}};
}

Respuesta microfono_radioboss(Manejador& m) {
    Json b = m._datos();
    Json conf = cfg();
    if (!es_radioboss(conf))
        throw ErrorUsuario("Con " + nombre_programa(conf) +
                           " usa el micrófono del propio programa.");
    bool abierto = verdadero(campo(b, "on"));
    // RadioBoss goes first: if this call raises, SONANDO and the log do not announce a change that
    // failed.
    rb_poner_microfono(conf, abierto);
    SONANDO.con([&](Sonando& s) { s.mic = abierto; });
    log(tipos::MICROFONO,
        std::string("Micrófono de RadioBoss ") + (abierto ? "abierto" : "cerrado"), "", true);
    return Json{{"ok", true}, {"mic", abierto}};
}

}  // namespace ondivox
