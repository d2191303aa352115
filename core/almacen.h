// The data folder and its JSON store: small whole-file JSON documents, written atomically
// under one re-entrant lock, read without a lock.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "core/json.h"

namespace ondivox {

// The data folder, its media folders ("audios", "anuncios", "efectos") and the file of each
// store key ("config", "anuncios", "efectos", "historial", "personas"). Set once at start-up
// (and by tests) through preparar_carpeta_datos, read-only afterwards.
extern std::filesystem::path APP_DIR;
extern std::map<std::string, std::filesystem::path> DIRS;
extern std::map<std::string, std::filesystem::path> ARCH;

// Guards every write and every read-modify-write of a store file.
extern std::recursive_mutex LOCK;

// "Ondivox" in APPDATA, else in the home folder.
std::filesystem::path carpeta_datos_por_defecto();
// Points the store at `raiz` and creates it with its media folders; throws when it cannot.
void preparar_carpeta_datos(const std::filesystem::path& raiz);

// The value stored under `clave`; `defecto` when the file is missing, unreadable, not UTF-8
// or not JSON.
Json leer_json(const std::string& clave, const Json& defecto);
// Writes the whole value of `clave` atomically; a failure leaves the old file and throws.
void guardar_json(const std::string& clave, const Json& datos);

// The store's file format: one space of indent, ": " after keys, no final line end.
std::string formato_almacen(const Json& datos);

// Writes bytes to "{ruta}.tmp" and renames it over `ruta` in one step. The temporary file
// is removed when the write fails.
void escribir_atomico(const std::filesystem::path& ruta, const std::string& bytes);

}  // namespace ondivox
