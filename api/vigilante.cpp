/*
 * Ends the process once the page has been silent too long and no automatic work is switched on.
 * The loop compares ULTIMO_PING, shared between threads, with the current time on each pass.
 */
#include "api/vigilante.h"

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/lectura.h"
#include "core/tiempo.h"
#include "platform/sistema.h"

namespace ondivox {

// Zero would read as silence since the epoch, so start-up has to set it before the first check. A
// time ahead of now extends the grace: now + 120 allows 165 s.
std::atomic<double> ULTIMO_PING{0};

namespace {

constexpr double SIN_PAGINA = 45;
constexpr double PERIODO = 15;

bool alguno_activo(const Json& lista) {
    if (lista.is_array()) {
        for (const Json& x : lista)
            if (verdadero(campo(x, "activo"))) return true;
    } else if (lista.is_object()) {
        for (const auto& [_, x] : lista.items())
            if (verdadero(campo(x, "activo"))) return true;
    }
    return false;
}

}  // namespace

bool segundo_plano_activo() {
    try {
        Json conf = cfg();
        for (const char* k : {"auto", "hora", "turnos"})
            if (verdadero(campo(campo(conf, k), "activo"))) return true;
        return alguno_activo(leer_json("anuncios", Json::array())) ||
               alguno_activo(campo(conf, "programacion"));
    } catch (const std::exception&) {
        return true;  // unsure: keep running and look again at the next check
    }
}

bool _debe_terminar(double t) {
    // The time test comes first, so settings and ads are read only once the page is silent.
    return t - ULTIMO_PING > SIN_PAGINA && !segundo_plano_activo();
}

Bucle vigilante() {
    return lanzar_bucle(
        "vigilante", PERIODO,
        [] {
            if (_debe_terminar(ahora())) plataforma::salir_ya(0);
            return PERIODO;
        },
        PERIODO);
}

}  // namespace ondivox
