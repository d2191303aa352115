// The lookup caches kept in the data folder (artistas.json, separados.json): one JSON object
// each, read whole, changed one key at a time and written back whole and atomically. A missing
// or broken file counts as empty and is replaced by the next write.
#pragma once

#include <string>

#include "core/json.h"

namespace ondivox {

// The object in the data folder's file `archivo`; {} when missing, unreadable or not an object.
Json leer_cache(const std::string& archivo);
// Sets `clave` in that file to `valor` and writes it back, under the store's lock; the caller
// holds its cache's mutex around it. A file that exists but cannot be read now is left alone
// and the failure raised, as is a failed write.
void guardar_en_cache(const std::string& archivo, const std::string& clave, const Json& valor);

}  // namespace ondivox
