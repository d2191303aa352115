// RadioBoss's HTTP remote control: one GET per operation, the password first in the query.
// Every function takes the settings record that the caller read once for its pass.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace ondivox {

using ParametrosRb = std::vector<std::pair<std::string, std::string>>;

// Waits of one request, in seconds: to connect, and of silence while reading.
inline constexpr double ESPERA_RB = 8;

// One request with `params` after `pass`; the reply text (UTF-8, bad bytes replaced, a
// leading byte order mark dropped). Raises ErrorUsuario with "No responde RadioBoss en ..."
// or "RadioBoss respondió: ...". No error text ever holds the password.
std::string rb(const Json& conf, const ParametrosRb& params);

// The operations, as RadioBoss knows them.
std::string rb_reproduccion(const Json& conf);  // the playback XML, not parsed
std::string rb_lista_eventos(const Json& conf);
void rb_agregar_evento(const Json& conf, const std::string& elemento);
void rb_correr_evento(const Json& conf, const std::string& id);
void rb_borrar_evento(const Json& conf, const std::string& id);        // raises; callers ignore it
void rb_insertar_pista(const Json& conf, const std::string& archivo);  // as the next track
void rb_siguiente(const Json& conf);
bool rb_microfono(const Json& conf);  // open
void rb_poner_microfono(const Json& conf, bool abierto);

}  // namespace ondivox
