// Ducking: while a voice plays locally, the playout program's audio sessions are lowered and
// then raised back to the volumes they had.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "platform/audio.h"

namespace ondivox {

// What bajar and subir look for in the process names: the setting proceso when not empty,
// else the configured program's own, else "" (which matches nothing).
std::string patron_proceso(const Json& conf);

class Atenuador {
  public:
    using AbrirMezclador = std::function<std::unique_ptr<plataforma::Mezclador>()>;
    // The system's mixer unless a test gives another.
    explicit Atenuador(AbrirMezclador abrir = plataforma::abrir_mezclador);

    // Lowers the playout program to `nivel_pct` per cent of its volume before ducking, in a
    // ramp of 350 ms. Either it returns and one ducking is in force (end it with subir), or it
    // raises and has left none: neither a raised count nor a lowered session.
    void bajar(long long nivel_pct, const Json& conf);
    // Ends one ducking; when none is left in force, every session that was lowered comes back
    // to its stored volume in a ramp of 600 ms. It goes by the stored process names, so a
    // change of the settings meanwhile leaves nobody lowered.
    void subir();
    // The distinct names of the processes that have an audio session, sorted; raises
    // ErrorUsuario when the mixer cannot be read.
    std::vector<std::string> lista();

    using Sesion = std::pair<std::string, plataforma::SesionAudio*>;
    // The sessions whose process name contains `patron` (without regard to case), never the
    // engine's own: by name ("ondivox") or by process id. None without the session interface.
    static std::vector<Sesion> _sesiones(plataforma::Mezclador& m, const std::string& patron);
    // 12 steps from `desde` to `hasta`, each followed by a sleep of ms / 12; false when a
    // step could not be set, which ends the ramp there.
    static bool _rampa(plataforma::SesionAudio& vol, double desde, double hasta, double ms);

    // State, for tests and the status of the settings page.
    int activos_en_vigor();
    std::map<std::string, double> volumenes_guardados();

  private:
    // Under lock: every lowered session back to its stored volume; the store is emptied.
    void _restaurar(plataforma::Mezclador& m);

    AbrirMezclador abrir_;
    std::mutex lock;                           // guards originales and activos, ramps included
    std::map<std::string, double> originales;  // process name -> volume before ducking
    int activos = 0;                           // duckings in force, never below 0
};

// The engine's one ducker.
extern Atenuador ATEN;

}  // namespace ondivox
