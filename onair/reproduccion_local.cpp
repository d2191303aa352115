/*
 * Plays a voice on this PC while the playout program is turned down. modo_local and nivel_local
 * settle how and how far, and reproducir_atenuado then lowers, plays and restores under
 * LOCAL_LOCK, so voices from several threads go out one after another.
 */
#include "onair/reproduccion_local.h"

#include "core/configuracion.h"
#include "core/errores.h"
#include "core/identificadores.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "platform/audio.h"

namespace ondivox {

std::mutex LOCAL_LOCK;

void reproducir_local(const std::filesystem::path& ruta) {
    // Unique per playback: two engines, or a playback left behind, never share a handle.
    std::string nombre = "ondivox" + id_corto(8);
    try {
        plataforma::reproducir_archivo(ruta, nombre);
    } catch (const plataforma::FalloAudio& e) {
        throw ErrorUsuario(std::string(plataforma::PREFIJO_FALLO_REPRODUCCION) + e.what());
    }
}

std::string modo_local(const std::string& modo) {
    for (auto& m : MODOS_LOCAL)
        if (m == modo) return modo;
    if (modo == "entre" || modo == "salida" || modo == "despues") return "intro";
    if (modo == "mitad") return "ahora_encima";
    return "ahora_pausa";
}

long long nivel_local(const std::string& modo, const Json& nivel, const Json& conf) {
    // Tested first, so a level given by the caller has no effect in this mode.
    if (modo == "ahora_pausa") return 0;
    if (!nivel.is_null() && nivel != "") return _nivel(nivel, conf);
    // 25 stands in when the setting yields no whole number.
    return entero(campo(conf, "duck_nivel")).value_or(25);
}

void reproducir_atenuado(const std::filesystem::path& ruta, long long nivel_pct, const Json& conf,
                         Atenuador& aten, const Reproductor& reproducir) {
    // Held until after the volumes are back; otherwise the first voice to end would raise the
    // music under the second.
    std::lock_guard turno(LOCAL_LOCK);
    aten.bajar(nivel_pct, conf);  // when it raises, nothing is left ducked
    try {
        reproducir(ruta);
    } catch (...) {
        // Restored for an exception of any type, which then goes on to the caller unchanged.
        aten.subir();
        throw;
    }
    aten.subir();
}

}  // namespace ondivox
