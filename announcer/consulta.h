// One GET to a public music service (MusicBrainz, Wikipedia, Deezer): a short wait, and every
// failure (transport, status, a body that is not JSON) an absent reply, never an error.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"

namespace ondivox {

// How MusicBrainz and Wikipedia are told who asks.
inline constexpr const char* AGENTE_ONDIVOX = "Ondivox/1.0 (radio)";
// Seconds to connect and seconds for the whole reply.
inline constexpr double ESPERA_CONSULTA = 6;

// The JSON value of a 200 reply to `url` (already encoded); absent on any failure. With
// `con_agente` the request carries AGENTE_ONDIVOX, else no User-Agent at all.
std::optional<Json> consultar_json(const std::string& url, bool con_agente);

}  // namespace ondivox
