// The station clock: every "now" of the engine is the wall-clock time of the station's
// city, when its time zone is known, else the PC's local time.
#pragma once

#include <optional>
#include <string>

#include "core/hilos.h"
#include "core/json.h"
#include "core/momento.h"

namespace ondivox {

// Station time now.
Momento now();
// The PC's current time in an IANA zone; the PC's local time when the zone is unknown.
Momento now(const std::string& zona);
// Station time of an epoch second (the same zone now() uses).
Momento momento_de(double epoca);

// IANA name of the zone in force ("" for the PC's clock).
std::string nombre_zona();

// The IANA name of the city's zone for a settings record, or absent.
std::optional<std::string> zona_de_ciudad(const Json& c);
// Brings the clock in line with the settings.
void actualizar_reloj();
// Starts the clock loop: an update at once, then every 300 s.
Bucle hilo_reloj();
// The PC's clock again, as when the engine loads (tests).
void reiniciar_reloj();

}  // namespace ondivox
