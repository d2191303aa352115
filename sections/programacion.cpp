#include "sections/programacion.h"

#include <algorithm>
#include <exception>
#include <future>
#include <memory>

#include "announcer/personas.h"
#include "core/configuracion.h"
#include "core/historial.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/tiempo.h"
#include "schedule/horarios.h"
#include "schedule/pausas.h"
#include "sections/arbitraje.h"
#include "sections/cerrojo_justo.h"
#include "sections/emision.h"
#include "sections/estado_prog.h"

namespace ondivox {

namespace {

bool programacion_pendiente() {
    return PENDIENTES.con([](const auto& items) {
        return std::any_of(items.begin(), items.end(), [](const auto& p) {
            return p->tipo.rfind(tipos::PROGRAMACION, 0) == 0;
        });
    });
}

// The queue is held until the section's own item (and any other section's) has aired, been
// refused or been cancelled.
void esperar_programacion() {
    const double inicio = ahora();
    while (programacion_pendiente() && ahora() - inicio < ESPERA_PROGRAMACION) dormir(1);
}

// Whether the shift on air keeps the section off.
bool lo_impide_el_turno(const std::string& seg, const Momento& momento, const Json& ajustes) {
    Turno t = turno_vigente(momento, ajustes);
    if (!t.indice) return false;
    if (seg == "presentar") return true;  // the shift's own announcer presents the songs
    return verdadero(campo(t.registro, "solo_temas")) &&
           !verdadero(campo(campo(t.registro, "segmentos"), seg));
}

std::string entre_corchetes(const std::string& seg) {
    std::string r = "[";
    r += nombre_seg(seg);
    r += "]";
    return r;
}

void lanzar_trabajador(const std::string& seg, const Json& conf) {
    auto pedido = std::make_shared<std::promise<void>>();
    auto en_fila = pedido->get_future();
    lanzar_hilo("seccion", [seg, conf, pedido] {
        _emitir_seg_seguro(seg, conf, [&] { pedido->set_value(); });
    });
    // The next section asks for the lock only after this one has: sections due together air
    // in stored order. A worker that ends without asking breaks the promise, which ends this.
    en_fila.wait();
}

}  // namespace

void ciclo_programacion(const Json& ajustes, const Momento& ahora, const LanzarSeccion& lanzar) {
    const Json& programacion = campo(ajustes, "programacion");
    if (!programacion.is_object()) return;
    for (auto e = programacion.begin(); e != programacion.end(); ++e) {
        const std::string& seg = e.key();
        const Json& conf = e.value();
        if (!es_seccion(seg) || !verdadero(campo(conf, "activo"))) continue;
        auto t = proxima(conf, ahora.mas(-MARGEN_SECCION));
        if (!t || *t > ahora) continue;
        // Taken before anything else: whatever follows, this slot is never tried again.
        bool nueva = PROG.con([&](EstadoProg& p) {
            auto it = p.ultima.find(seg);
            if (it != p.ultima.end() && it->second == *t) return false;
            p.ultima[seg] = *t;
            return true;
        });
        if (!nueva) continue;
        if (bloqueo_prog(conf, *t, ajustes)) continue;
        if (lo_impide_el_turno(seg, ahora, ajustes)) continue;
        bool ocupada = PROG.con([&](const EstadoProg& p) {
            return p.trabajando.count(seg) > 0 || p.en_cola.count(seg) > 0;
        });
        if (ocupada) continue;
        lanzar(seg, conf);
    }
}

Bucle hilo_programacion() {
    return lanzar_bucle("hilo_programacion", 1, [] {
        ciclo_programacion(cfg(), now(), lanzar_trabajador);
        return 1.0;
    });
}

void _emitir_seg_seguro(const std::string& seg, const Json& conf,
                        const std::function<void()>& en_fila) {
    PROG.con([&](EstadoProg& p) {
        ++p.cola;
        p.en_cola.insert(seg);
    });
    // On every way out, after the lock is released.
    struct Fuera {
        const std::string& seg;
        ~Fuera() {
            PROG.con([&](EstadoProg& p) {
                --p.cola;
                p.en_cola.erase(seg);
            });
        }
    } fuera{seg};

    CerrojoJusto::Turno turno(PROG_LOCK, en_fila);
    bool hablo = false;
    try {
        emitir_segmento(seg, conf, cfg());
        hablo = true;
        esperar_programacion();
        dormir(RESPIRO_SECCION);
    } catch (const SinDatos&) {
        // Nothing to say now: nothing airs and nothing is written.
    } catch (const std::exception& e) {
        try {
            log(tipos::PROGRAMACION, entre_corchetes(seg), texto(campo(conf, "modo")), false,
                e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            log(tipos::PROGRAMACION, entre_corchetes(seg), texto(campo(conf, "modo")), false,
                "error desconocido");
        } catch (...) {
        }
    }
    // The announcer waits a full interval from the end of a section that spoke.
    if (hablo) AUTO.con([](EstadoAuto& a) { a.ultima = ahora(); });
}

}  // namespace ondivox
