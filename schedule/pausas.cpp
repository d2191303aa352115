/*
 * Tests a moment against daily windows, a minute range repeated every hour and the windows of the
 * shifts. The functions at the bottom chain these tests for each kind of speaker and stop at the
 * first that holds. Their order decides which end is reported, not whether the moment is held, so
 * another window may still hold that end and a caller looking for free air must test again there.
 */
#include "schedule/pausas.h"

#include "core/lectura.h"
#include "schedule/horas.h"

namespace ondivox {

namespace {

// The % operator keeps the sign of n: -5 stays -5 and becomes 55 here, while 65 gives 5.
long long modulo_60(long long n) {
    long long r = n % 60;
    return r < 0 ? r + 60 : r;
}

}  // namespace

FinDePausa en_pausa(const Json& pausas, const Momento& momento) {
    if (!pausas.is_array()) return std::nullopt;
    // Formatted here rather than by Momento::hhmm: the time announcer asks this thousands of
    // times a pass, and printf was most of the cost.
    const std::string ahora = texto_de_hora(static_cast<int>(momento.segundos_del_dia()), false);
    const int hoy = momento.dia_semana();
    // + 6 rather than - 1 keeps Monday from going negative: 0 becomes 6, Sunday.
    const int ayer = (hoy + 6) % 7;
    for (const Json& p : pausas) {
        const Json& d = campo(p, "desde");
        const Json& h = campo(p, "hasta");
        // Only real "HH:MM" times: their text order is time order, and the end they give
        // must make a moment again.
        if (!hora_de_valor(d) || !hora_de_valor(h)) continue;
        const std::string& desde = d.get_ref<const std::string&>();
        const std::string& hasta = h.get_ref<const std::string&>();
        if (desde == hasta) continue;
        const Json& dias = campo(p, "dias");
        // With 23:00 to 01:00 on Mondays only, Monday 23:30 is held through today's test and
        // Tuesday 00:30 through yesterday's, but Monday 00:30 is not. The end minute itself is
        // free.
        bool dentro;
        if (desde < hasta)
            dentro = dia_permitido(dias, hoy) && desde <= ahora && ahora < hasta;
        else
            dentro = (dia_permitido(dias, hoy) && ahora >= desde) ||
                     (dia_permitido(dias, ayer) && ahora < hasta);
        if (dentro) return hasta;
    }
    return std::nullopt;
}

FinDePausa en_excluir_hora(const Momento& momento, bool para_programacion, bool para_publicidad,
                           const Json& ajustes) {
    const Json& ex = campo(ajustes, "excluir_hora");
    if (!verdadero(campo(ex, "activo"))) return std::nullopt;
    if (para_programacion && !verdadero(campo(ex, "programacion"))) return std::nullopt;
    if (para_publicidad && !verdadero(campo(ex, "publicidad"))) return std::nullopt;

    auto d = tiene(ex, "desde") ? entero(campo(ex, "desde")) : std::optional<long long>(58);
    auto e = tiene(ex, "hasta") ? entero(campo(ex, "hasta")) : std::optional<long long>(5);
    long long desde = 58, hasta = 5;
    // One unreadable bound drops both, so a range is never half stored and half default.
    if (d && e) {
        desde = modulo_60(*d);
        hasta = modulo_60(*e);
    }
    const long long m = momento.minuto();
    // 58 to 5 wraps past the full hour: minutes 58, 59 and 0 to 4 are held. Equal bounds hold
    // nothing.
    bool dentro =
        desde != hasta && (desde < hasta ? desde <= m && m < hasta : m >= desde || m < hasta);
    if (!dentro) return std::nullopt;
    // At 14:03 the end is 14:05; at 14:59 that has already passed, so it moves on to 15:05.
    Momento fin = momento.inicio_del_dia().mas(momento.hora() * 3600.0 + hasta * 60.0);
    if (fin <= momento) fin = fin.mas(3600);
    return fin.hhmm();
}

FinDePausa silencio_turnos(const Momento& momento, const Json& ajustes) {
    const Json& turnos = campo(ajustes, "turnos");
    if (!verdadero(campo(turnos, "activo"))) return std::nullopt;
    const Json& lista = campo(turnos, "lista");
    if (lista.is_array()) {
        for (const Json& turno : lista) {
            // A shift is on unless it says otherwise; null is how absent fields are stored.
            const Json& activo = campo(turno, "activo");
            if (!activo.is_null() && !verdadero(activo)) continue;
            if (auto fin = en_pausa(campo(turno, "pausas"), momento)) return fin;
        }
    }
    return en_pausa(campo(turnos, "pausas"), momento);
}

FinDePausa pausa_activa(const Json& conf, const Momento& momento, const Json& ajustes) {
    // With both flags off, an active range holds announcers whatever `programacion` and
    // `publicidad` say.
    if (auto fin = en_excluir_hora(momento, false, false, ajustes)) return fin;
    if (auto fin = silencio_turnos(momento, ajustes)) return fin;
    return en_pausa(campo(conf, "pausas"), momento);
}

FinDePausa bloqueo_prog(const Json& conf, const Momento& momento, const Json& ajustes) {
    if (auto fin = en_pausa(campo(conf, "pausas"), momento)) return fin;
    if (auto fin = en_excluir_hora(momento, true, false, ajustes)) return fin;
    return silencio_turnos(momento, ajustes);
}

FinDePausa bloqueo_anuncio(const Json& anuncio, const Momento& momento, const Json& ajustes) {
    if (auto fin = en_pausa(campo(anuncio, "pausas"), momento)) return fin;
    return en_excluir_hora(momento, false, true, ajustes);
}

}  // namespace ondivox
