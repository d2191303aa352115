// The engine's only road to the voice service: one POST per call, the machine's envelope in
// front of the route's fields, and every failure turned into a sentence for the operator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/json.h"

namespace ondivox {

inline constexpr const char* SIN_CONEXION_SERVICIO =
    "Sin conexión con el servidor de Ondivox. Revisa tu internet.";
inline constexpr const char* SERVICIO_TARDO =
    "El servidor tardó demasiado en responder. Intenta de nuevo.";

// The machine identifier: 32 lower-case hexadecimal digits, the same on every call and start.
std::string equipo_id();
// The identifier of given parts: the MAC as a decimal number, "-", node, "-", architecture,
// hashed with SHA-256 and cut to 32 digits.
std::string equipo_id(std::uint64_t mac, const std::string& nodo, const std::string& arquitectura);

// The request body: equipo_id and pc_nombre, then every field of `extra` (a field with an
// envelope name takes its place).
Json sobre(const Json& extra);

// POSTs to the service base URL + `ruta` and returns the reply's JSON value. `timeout` (seconds)
// limits connecting and waiting for the reply. Raises ErrorUsuario for no connection, no reply
// in time and any status other than 200; a 200 reply that is not JSON is a generic error.
Json srv(const std::string& ruta, const Json& extra = Json::object(), double timeout = 120);

// The same for a reply of raw bytes, streamed into `destino` (created or replaced) and never
// held whole. On any failure the file is removed, so a half reply never stays behind.
void srv_descargar(const std::string& ruta, const Json& extra, const std::filesystem::path& destino,
                   double timeout = 120);

// The operator's message of a reply with a status other than 200: the JSON `detail` in text
// form, else the whole body, at most 300 characters.
std::string mensaje_de_fallo(const std::string& cuerpo);

}  // namespace ondivox
