#include "onair/esperas.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/hilos.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "onair/cruce.h"
#include "onair/duracion_mp3.h"
#include "onair/radioboss.h"

namespace ondivox {

namespace {

// The waits' reach into the item: every field goes through the pending list's mutex.
bool cancelado(Pendiente& pend) {
    return PENDIENTES.con([&](auto&) { return pend.cancelado.value_or(false); });
}

void cancelar(Pendiente& pend) {
    PENDIENTES.con([&](auto&) { pend.cancelado = true; });
}

void poner_falta(Pendiente& pend, double ms) {
    long long s = static_cast<long long>(std::trunc(std::max(0.0, ms) / 1000));
    PENDIENTES.con([&](auto&) { pend.falta = s; });
}

// One poll; absent after a failure. Failures in a row are counted from the first: past
// SIN_DATOS_MAXIMO the item is cancelled (`rendirse`), otherwise it waits 2 s.
class Sondeo {
  public:
    Sondeo(const Json& conf, Pendiente& pend) : conf_(conf), pend_(pend) {}
    std::optional<InfoReproduccion> leer() {
        try {
            InfoReproduccion r = _reproduccion(conf_);
            sin_datos_desde_ = -1;
            return r;
        } catch (const std::exception&) {
            double t = ahora();
            if (sin_datos_desde_ < 0) sin_datos_desde_ = t;
            if (t - sin_datos_desde_ > SIN_DATOS_MAXIMO) {
                cancelar(pend_);
                rendido_ = true;
            } else {
                dormir(2);
            }
            return std::nullopt;
        }
    }
    bool rendido() const { return rendido_; }

  private:
    const Json& conf_;
    Pendiente& pend_;
    // When the failures in a row began; below 0 while the last poll answered. (A plain number:
    // GCC 12 misjudges an optional of it as uninitialised at -O3.)
    double sin_datos_desde_ = -1;
    bool rendido_ = false;
};

// The last polls before a moment `ms` away at the read made at `leido` (the position was read
// somewhere between sending the request and its reply). Polls again within 0.1 s only while
// that poll's reply can still come before the moment (about as slow as this one, and with
// 50 ms to spare); otherwise sleeps to the moment itself and answers true, so the voice leaves
// on it instead of up to a poll and a reply later.
bool al_momento(double ms, double leido) {
    double respuesta = ahora() - leido;
    double queda = ms / 1000.0 - respuesta;
    double siguiente = std::min(0.1, queda - std::max(0.05, 2 * respuesta));
    if (siguiente > 0) {
        dormir(siguiente);
        return false;
    }
    dormir(std::max(0.0, queda));
    return true;
}

}  // namespace

InfoReproduccion _reproduccion(const Json& conf) {
    return leer_reproduccion(rb_reproduccion(conf));
}

bool _esperar_restante(const Json& conf, long long ms, Pendiente& pend,
                       const std::function<void()>& preparar, bool cruce) {
    Sondeo sondeo(conf, pend);
    std::optional<std::string> primera;
    std::optional<long long> ultimo_resto;
    bool preparado = false;
    for (;;) {
        if (cancelado(pend)) return false;
        const double leido = ahora();  // the position is at most this old once it comes
        auto r = sondeo.leer();
        if (!r) {
            if (sondeo.rendido()) return false;
            continue;
        }
        if (!primera) {
            primera = r->archivo;
            PENDIENTES.con([&](auto&) { pend.pista = r->archivo; });
        }
        if (r->archivo != *primera) {
            // The next song began before the moment: the crossfade starts earlier than
            // learned, and what was left at the last poll is a measurement of it.
            if (ultimo_resto) anotar_cruce(static_cast<double>(*ultimo_resto));
            return true;
        }
        if (r->estado != "play" || r->len == 0) {
            if (r->estado != "pause") return true;
            dormir(1);
            continue;
        }
        long long resto = r->len - r->pos;
        ultimo_resto = resto;
        long long objetivo = ms + (cruce ? margen_cruce() : 0);
        poner_falta(pend, static_cast<double>(resto - objetivo));
        if (preparar && !preparado && resto <= objetivo + 8000) {
            preparado = true;
            preparar();
        }
        if (resto <= objetivo) {
            PENDIENTES.con([&](auto&) { pend.resto = resto; });
            return true;
        }
        long long antes = resto - objetivo;
        if (antes >= 4000) {
            dormir(std::min(3.0, (antes - 3500) / 1000.0));
            continue;
        }
        if (al_momento(antes, leido)) {
            long long queda = resto - std::llround((ahora() - leido) * 1000);
            PENDIENTES.con([&](auto&) {
                pend.resto = std::max(0LL, queda);
                pend.falta = 0;
            });
            return true;
        }
    }
}

bool _esperar_mitad(const Json& conf, Pendiente& pend, const std::function<void()>& preparar) {
    Sondeo sondeo(conf, pend);
    std::optional<std::string> primera;
    bool otra_cancion = false;
    bool preparado = false;
    for (;;) {
        if (cancelado(pend)) return false;
        const double leido = ahora();
        auto r = sondeo.leer();
        if (!r) {
            if (sondeo.rendido()) return false;
            continue;
        }
        if (r->estado != "play" || r->len == 0) {
            dormir(1);
            continue;
        }
        double mitad = r->len / 2.0;
        if (!primera) {
            primera = r->archivo;
            otra_cancion = r->pos > mitad + 15000;
        }
        if (otra_cancion) {
            if (r->archivo == *primera) {
                poner_falta(pend, static_cast<double>(r->len - r->pos));
                dormir(0.5);
                continue;
            }
            otra_cancion = false;
        }
        double falta = mitad - r->pos;
        poner_falta(pend, falta);
        if (preparar && !preparado && falta > 0 && falta <= 8000) {
            preparado = true;
            preparar();
        }
        if (falta <= 0) return true;
        if (falta >= 3000) {
            dormir(0.5);
            continue;
        }
        if (al_momento(falta, leido)) {
            poner_falta(pend, 0);
            return true;
        }
    }
}

void _saltar_resto(const Json& conf, const std::string& archivo, const std::string& pista,
                   long long resto_ms) {
    std::optional<double> duracion = duracion_mp3(ruta_de_texto(archivo));
    if (!duracion || pista.empty()) return;
    // Just before the voice ends, so that the playlist resumes on the next song.
    double espera = std::max(0.3, *duracion - 0.15);
    lanzar_hilo(
        "saltar_resto",
        [conf, pista, resto_ms] {
            try {
                InfoReproduccion r = _reproduccion(conf);
                if (r.archivo == pista && r.len - r.pos <= resto_ms + 3000) rb_siguiente(conf);
            } catch (const std::exception&) {
                // The operator may have moved on, or RadioBoss is gone: the skip is a nicety.
            }
        },
        espera);
}

}  // namespace ondivox
