/*
 * Finds a free slot by alternating two questions, when the next slot is and which window holds it;
 * the block test is passed in, so sections and ads share one loop.
 */
#include "schedule/proxima_libre.h"

#include "core/lectura.h"
#include "schedule/horarios.h"
#include "schedule/horas.h"

namespace ondivox {

std::optional<Momento> proxima_prog(const Json& conf, const Momento& desde,
                                    const ReglaBloqueo& bloqueo) {
    if (!verdadero(campo(conf, "activo"))) return std::nullopt;
    // Taken once for all the jumps: a list-form schedule is rebuilt at every call.
    const ListaHoras horas = horarios_del_dia(conf);
    std::optional<Momento> t = proxima(conf, horas, desde);
    for (int i = 0; i < MAX_SALTOS; ++i) {
        if (!t) return std::nullopt;
        FinDePausa hasta = bloqueo(conf, *t);
        if (!hasta) return t;
        auto fin_del_dia = hora_hhmm(*hasta);
        // An end that is no time of day cannot be jumped to.
        if (!fin_del_dia) return std::nullopt;
        Momento fin = t->inicio_del_dia().mas(*fin_del_dia);
        // A slot at 23:00 held until 01:00 is released the next day.
        if (fin <= *t) fin = fin.mas_dias(1);
        // proxima looks strictly later, so stepping back one second lets a slot exactly at the
        // window's end count: held until 15:00, the search starts at 14:59:59.
        t = proxima(conf, horas, fin.mas(-1));
    }
    return std::nullopt;
}

std::optional<Momento> proxima_prog(const Json& conf, const Momento& desde, const Json& ajustes) {
    return proxima_prog(conf, desde, [&ajustes](const Json& c, const Momento& m) {
        return bloqueo_prog(c, m, ajustes);
    });
}

std::optional<Momento> proxima_anuncio(const Json& anuncio, const Momento& desde,
                                       const Json& ajustes) {
    return proxima_prog(anuncio, desde, [&ajustes](const Json& a, const Momento& m) {
        return bloqueo_anuncio(a, m, ajustes);
    });
}

}  // namespace ondivox
