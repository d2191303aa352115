// The time announcer: the time said on the air at every slot of its interval, prepared about
// 25 s ahead and fired when 0.3 s or less remain, never after its slot.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/hilos.h"
#include "core/json.h"
#include "core/momento.h"
#include "core/protegido.h"
#include "hora/citas.h"

namespace ondivox {

// The announcement made for a slot. Without a file the slot has been dealt with: fired, or
// its preparation failed.
struct ListoHora {
    CitaHora cita;
    std::optional<std::string> texto, archivo;
};

struct EstadoHora {
    // The next slot, "HH:MM" or "HH:MM:SS"; absent while the announcer is off.
    std::optional<std::string> proxima;
    std::optional<ListoHora> listo;
    // Counts the emptyings of `listo`, so that a preparation that began before one is not kept.
    std::uint64_t vaciados = 0;
};
// Its own mutex guards every field; never held across a preparation or an airing.
extern Protegido<EstadoHora> HORA;

// Forgets the prepared announcement, so that the next one follows new settings (the settings
// route calls this when it saves a `hora` record).
void vaciar_listo_hora();

// The text and the voice file of the announcement for the hour and minute of `dt`.
std::pair<std::string, std::string> generar_hora(const Momento& dt);

// What the loop's pass makes and airs with: generar_hora and al_aire in the engine.
using PrepararHora = std::function<std::pair<std::string, std::string>(const Momento&)>;
using EmitirHora =
    std::function<void(const Json& conf, const std::string& archivo, const std::string& modo,
                       const std::string& texto, const Json& nivel)>;

// Held slots skipped in a row before the next one is taken without a test.
inline constexpr int MAX_SALTOS_HORA = 2000;

// The slot the announcer aims at after the instant `desde`, past the held ones.
CitaHora cita_libre(const Json& conf, double desde);

// One pass of the loop under the settings `conf`; returns the seconds to sleep.
double paso_hora(const Json& conf, const PrepararHora& preparar, const EmitirHora& emitir);

// Starts the loop: a pass every 0.2 s, for ever.
Bucle hilo_hora();

}  // namespace ondivox
