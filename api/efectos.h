// The effect records of the effects pad (efectos.json).
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "api/respuesta.h"
#include "core/json.h"

namespace ondivox {

// Pad colours, given to new effects in turn.
extern const std::array<const char*, 8> COLORES_EFECTO;

// Appends the record of a newly uploaded effect file to the effect list, under LOCK, and
// returns it. `nombre_subido` is the file's name as the user chose it.
Json crear_efecto(const std::filesystem::path& archivo, const std::string& nombre_subido);

// The mode an effect airs in, from its `salida`: "encima", "corta" or "pausa"; any other value
// (the page's own "pc" included) airs above the music.
std::string modo_efecto(const Json& salida);

// Stores the body's fields in the effect of its `id` and, when `orden` is a list of ids, puts
// the effects in that order (unnamed ones after, in their earlier order). Under LOCK.
void guardar_efectos(const Json& cuerpo);

class Manejador;
Respuesta ruta_efectos(Manejador& m);          // GET "/api/efectos"
Respuesta ruta_guardar_efectos(Manejador& m);  // POST "/api/efectos/guardar"
Respuesta ruta_efecto_aire(Manejador& m);      // POST "/api/efectos/{id}/aire"

}  // namespace ondivox
