#include "sections/arbitraje.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "core/historial.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "schedule/horarios.h"
#include "schedule/proxima_libre.h"
#include "sections/estado_prog.h"

namespace ondivox {

namespace {

// A slot taken up to this long ago still holds the announcer, taken by the scheduler or not.
constexpr double ATRAS = 59;
// Sections stepping more often than this would hold the announcer for ever.
constexpr long long PASO_MINIMO = 1800;

bool empieza_por(const std::string& t, std::string_view prefijo) {
    return t.compare(0, prefijo.size(), prefijo) == 0;
}

}  // namespace

bool es_seccion(const std::string& clave) {
    return std::find(SEGMENTOS_PROG.begin(), SEGMENTOS_PROG.end(), clave) != SEGMENTOS_PROG.end();
}

bool prog_ocupado(double margen, const Json& ajustes, const Momento& ahora) {
    bool en_obra =
        PROG.con([](const EstadoProg& p) { return !p.trabajando.empty() || p.cola > 0; });
    if (en_obra) return true;

    bool esperando = PENDIENTES.con([](const auto& items) {
        return std::any_of(items.begin(), items.end(),
                           [](const auto& p) { return empieza_por(p->tipo, tipos::PROGRAMACION); });
    });
    if (esperando) return true;
    if (margen == 0) return false;

    const Json& programacion = campo(ajustes, "programacion");
    if (!programacion.is_object()) return false;
    for (const auto& [clave, conf] : programacion.items()) {
        const Json& horario = campo(conf, "horario");
        if (texto_de(horario, "tipo") == "intervalo" && segundos_intervalo(horario) < PASO_MINIMO)
            continue;
        if (!es_seccion(clave) || !verdadero(campo(conf, "activo"))) continue;
        auto t = proxima_prog(conf, ahora.mas(-ATRAS), ajustes);
        if (!t) continue;
        double falta = t->t - ahora.t;
        if (falta >= -ATRAS && falta <= margen) return true;
    }
    return false;
}

void ceder_automatico(const std::string& seg) {
    // Checked and cancelled in one hold of the list's mutex, so two callers never cancel
    // (and log) the same item twice; the history is written after it is released.
    std::vector<std::string> cedidos = PENDIENTES.con([](auto& items) {
        std::vector<std::string> textos;
        for (auto& p : items) {
            if (p->tipo != tipos::LOCUTOR_AUTOMATICO || p->cancelado.value_or(false)) continue;
            if (empieza_por(p->texto, "[Presentación]") ||
                empieza_por(p->texto, "[Historia de la canción]"))
                continue;
            p->cancelado = true;
            textos.push_back(p->texto);
        }
        return textos;
    });

    const std::string error = "Cedió el turno a " + nombre_seg(seg) + " (Programación)";
    // Every cancelled item gets its entry tried, even after one write failed.
    std::exception_ptr fallo;
    for (const std::string& texto : cedidos) {
        try {
            log(tipos::LOCUTOR_AUTOMATICO, texto, "", false, error);
        } catch (...) {
            if (!fallo) fallo = std::current_exception();
        }
    }
    if (fallo) std::rethrow_exception(fallo);
}

bool seg_programado(const std::string& seg, const Json& ajustes) {
    const Json& conf = campo(campo(ajustes, "programacion"), seg);
    return verdadero(campo(conf, "activo")) && !horarios_del_dia(conf)->empty();
}

}  // namespace ondivox
