// The data folder and its JSON store: small whole-file JSON documents, written atomically
// under one re-entrant lock, read without a lock.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "core/json.h"

namespace ondivox {

// The data folder, its media folders ("audios", "anuncios", "efectos") and the file of each
// store key ("config", "anuncios", "efectos", "historial", "personas"). Set once at start-up
// (and by tests) through preparar_carpeta_datos, read-only afterwards. Never destroyed: a
// detached job may still build a path from them while the process exits.
extern std::filesystem::path& APP_DIR;
extern std::map<std::string, std::filesystem::path>& DIRS;
extern std::map<std::string, std::filesystem::path>& ARCH;

// Guards every write and every read-modify-write of a store file.
extern std::recursive_mutex LOCK;

// "Ondivox" in APPDATA, else in the home folder.
std::filesystem::path carpeta_datos_por_defecto();
// Points the store at `raiz` and creates it with its media folders; throws when it cannot.
void preparar_carpeta_datos(const std::filesystem::path& raiz);

// The value stored under `clave`; `defecto` when the file is missing, unreadable, not UTF-8
// or not JSON. For reads that may fall back, never for one that is written back.
Json leer_json(const std::string& clave, const Json& defecto);
// The same value shared and read-only, null where leer_json would give its default: for
// readers that only look, so that an unchanged file costs neither a parse nor a copy.
std::shared_ptr<const Json> leer_compartido(const std::string& clave);
// The read of a read-modify-write, under LOCK: `defecto` when the file is missing, not UTF-8 or
// not JSON, but an ErrorUsuario when it exists and cannot be read, so that a passing failure
// (out of descriptors, a busy file) never has the defaults written over what it holds.
Json leer_para_cambiar(const std::string& clave, const Json& defecto);
// Writes the whole value of `clave` atomically; a failure leaves the old file and throws.
// A damaged file (not UTF-8 or not JSON) is first kept beside it as "{archivo}.danado".
void guardar_json(const std::string& clave, const Json& datos);

// The store's file format: one space of indent, ": " after keys, no final line end.
std::string formato_almacen(const Json& datos);

// Writes bytes to a temporary file of this writer's own beside `ruta`, flushes it to disk and
// renames it over `ruta` in one step. The temporary file is removed when the write fails.
void escribir_atomico(const std::filesystem::path& ruta, const std::string& bytes);
// The temporary name of one write: "{ruta}.{pid}-{n}.tmp", so that two writers, in one process
// or two, never rename each other's half-written file.
std::filesystem::path ruta_temporal(const std::filesystem::path& ruta);

// Removes the temporary files that writes cut short by a crash left in the data folder and its
// media folders: only names of the forms this engine writes, never anything else. For the
// start-up, when no other engine writes there; never throws.
void borrar_temporales();

// Tests only: while set, the store's reads (`escritura` false) or writes of `archivo` fail with
// `error`, as a busy or exhausted system makes them fail. An empty error takes it away.
void simular_fallo(const std::filesystem::path& archivo, bool escritura, std::error_code error);

}  // namespace ondivox
