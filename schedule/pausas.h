// No-talk windows and the block tests built on them. Each answers the "HH:MM" end of the
// window that holds a moment, or absent when nothing holds it. `ajustes` is the settings
// record the caller's pass read once; nothing here reads the settings or the clock.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "core/momento.h"

namespace ondivox {

using FinDePausa = std::optional<std::string>;

// The first window of the list that holds the moment gives its `hasta`. A window that
// crosses midnight belongs to the day it starts on. Malformed and empty windows never hold.
FinDePausa en_pausa(const Json& pausas, const Momento& momento);

// The hourly minute range of `excluir_hora`; with a flag set, only when the range also holds
// programmed sections (`programacion`) or ads (`publicidad`).
FinDePausa en_excluir_hora(const Momento& momento, bool para_programacion, bool para_publicidad,
                           const Json& ajustes);

// The no-talk windows of the shifts (every shift switched on, on air or not), then the
// shift set's common ones; nothing while the shift set is off.
FinDePausa silencio_turnos(const Momento& momento, const Json& ajustes);

// Announcers (`conf` is the `auto` or `hora` settings): hourly range, shifts, own windows.
FinDePausa pausa_activa(const Json& conf, const Momento& momento, const Json& ajustes);

// A programmed section: own windows, hourly range if it holds sections, shifts.
FinDePausa bloqueo_prog(const Json& conf, const Momento& momento, const Json& ajustes);

// An ad: own windows, hourly range if it holds ads. Shifts never hold an ad.
FinDePausa bloqueo_anuncio(const Json& anuncio, const Momento& momento, const Json& ajustes);

}  // namespace ondivox
