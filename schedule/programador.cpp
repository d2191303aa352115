// The advertising loop: every active ad at each of its slots, caught within 8 s of the slot.
#include "core/configuracion.h"
#include "core/historial.h"
#include "core/lectura.h"
#include "core/reloj.h"
#include "schedule/anuncios.h"
#include "schedule/horarios.h"
#include "schedule/pausas.h"

namespace ondivox {

namespace {

void emitir_en_hilo(const Json& anuncio) {
    // Voicing and airing never hold the loop up. Failures stay out of the history: the
    // dispatcher writes its own.
    lanzar_hilo("anuncio", [anuncio] { emitir_anuncio(anuncio, tipos::PUBLICIDAD, cfg()); });
}

}  // namespace

void ciclo_programador(const Json& ajustes, const Momento& ahora, const Emision& emitir) {
    for (const Json& ad : leer_anuncios()) {
        if (!ad.is_object()) continue;
        try {
            if (!verdadero(campo(ad, "activo"))) continue;
            auto t = proxima(ad, ahora.mas(-MARGEN_FRANJA));
            if (!t || *t > ahora) continue;
            std::string clave = clave_franja(*t);
            std::string corta = t->formato("%Y-%m-%d %H:%M");
            const Json& ultima = campo(ad, "ultima");
            if (ultima == clave || ultima == corta) continue;
            // Taken before anything else: whatever follows, this slot never airs twice.
            if (!tomar_franja(campo(ad, "id"), clave, corta)) continue;
            if (bloqueo_anuncio(ad, *t, ajustes)) continue;
            Json copia = ad;
            copia["ultima"] = clave;
            emitir(copia);
        } catch (const std::exception& e) {
            try {
                log(tipos::PUBLICIDAD, texto_de(ad, "nombre"), campo(ad, "modo"), false, e.what());
            } catch (...) {
                // The history cannot be written either; the next ad still gets its turn.
            }
        }
    }
}

Bucle hilo_programador() {
    return lanzar_bucle("hilo_programador", 1, [] {
        ciclo_programador(cfg(), now(), emitir_en_hilo);
        return 1.0;
    });
}

}  // namespace ondivox
