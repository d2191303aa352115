#include "announcer/cache_disco.h"

#include <mutex>
#include <optional>
#include <system_error>

#include "core/almacen.h"
#include "core/rutas.h"
#include "platform/sistema.h"

namespace ondivox {

Json leer_cache(const std::string& archivo) {
    auto bytes = plataforma::leer_archivo(APP_DIR / ruta_de_texto(archivo));
    if (!bytes) return Json::object();
    auto v = analizar_json(*bytes);
    if (!v || !v->is_object()) return Json::object();
    return *v;
}

void guardar_en_cache(const std::string& archivo, const std::string& clave, const Json& valor) {
    // Every write of the data folder takes the store's lock, whatever file it is.
    std::lock_guard l(LOCK);
    std::error_code error;
    auto bytes = plataforma::leer_archivo(APP_DIR / ruta_de_texto(archivo), error);
    // A file that exists but cannot be read now (busy, out of descriptors) is not empty:
    // writing the one new key over it would lose every earlier lookup.
    if (!bytes && error)
        throw std::system_error(error, "No se pudo leer " + archivo + " para guardar una consulta");
    std::optional<Json> todo;
    if (bytes) todo = analizar_json(*bytes);
    if (!todo || !todo->is_object()) todo = Json::object();
    (*todo)[clave] = valor;
    escribir_atomico(APP_DIR / ruta_de_texto(archivo), texto_json(*todo));
}

}  // namespace ondivox
