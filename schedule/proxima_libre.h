// The next slot of a record that no no-talk window holds: what the status shows and what
// the arbitration waits for.
#pragma once

#include <functional>
#include <optional>

#include "core/json.h"
#include "core/momento.h"
#include "schedule/pausas.h"

namespace ondivox {

// A block test: the end of the window that holds the record at a moment, or absent.
using ReglaBloqueo = std::function<FinDePausa(const Json& registro, const Momento& momento)>;

// At most this many blocked slots in a row are skipped before giving up.
inline constexpr int MAX_SALTOS = 80;

// proxima(), then past every window that holds a slot, jumping to the window's end.
std::optional<Momento> proxima_prog(const Json& conf, const Momento& desde,
                                    const ReglaBloqueo& bloqueo);
// With bloqueo_prog under the settings `ajustes`.
std::optional<Momento> proxima_prog(const Json& conf, const Momento& desde, const Json& ajustes);

// proxima_prog with bloqueo_anuncio.
std::optional<Momento> proxima_anuncio(const Json& anuncio, const Momento& desde,
                                       const Json& ajustes);

}  // namespace ondivox
