// The page's sign of life and the watchdog that ends an engine nobody uses: no page polling
// and no automatic work switched on.
#pragma once

#include <atomic>

#include "core/hilos.h"

namespace ondivox {

// The page's last sign of life, seconds since the epoch.
extern std::atomic<double> ULTIMO_PING;

// Whether any automatic work is on: the announcer, the time, the shifts, an active ad or an
// active section. True as well when the settings or the ad list cannot be read.
bool segundo_plano_activo();

// One check of the watchdog at time `t`: more than 45 s without the page and nothing
// automatic to do.
bool _debe_terminar(double t);

// Starts the watchdog: every 15 s one check; when it holds, the process ends at once with
// status 0 (every store file is whole at any moment, so nothing needs closing).
Bucle vigilante();

}  // namespace ondivox
