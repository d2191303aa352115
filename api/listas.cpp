#include "api/listas.h"

#include <mutex>
#include <system_error>

#include "api/manejador.h"
#include "core/almacen.h"
#include "core/lectura.h"
#include "core/rutas.h"

namespace ondivox {

namespace fs = std::filesystem;

namespace {

// A record's own file: only a file straight inside the media folder of its list, so that a
// record pointing elsewhere (or at the folder itself) never deletes anything.
void borrar_archivo_propio(const std::string& lista, const Json& registro) {
    auto carpeta = DIRS.find(lista);
    if (carpeta == DIRS.end()) return;
    std::string archivo = texto_de(registro, "archivo");
    if (archivo.empty()) return;
    fs::path ruta = ruta_de_texto(archivo);
    if (ruta.parent_path().string() != carpeta->second.string()) return;
    auto nombre = ruta.filename();
    if (nombre.empty() || nombre == "." || nombre == "..") return;
    std::error_code ec;
    auto estado = fs::symlink_status(ruta, ec);
    if (fs::is_regular_file(estado) || fs::is_symlink(estado)) fs::remove(ruta, ec);
}

}  // namespace

Respuesta borrar_de_lista(Manejador& m) {
    std::string lista = m.parametro("lista");
    std::string id = m.parametro("id");
    std::lock_guard l(LOCK);
    Json registros = leer_json(lista, Json::array());
    // Anything but a list holds no record with that id, and is left as it is.
    if (!registros.is_array()) return Json{{"ok", true}};
    Json quedan = Json::array();
    for (auto& r : registros) {
        if (campo(r, "id") == Json(id)) {
            borrar_archivo_propio(lista, r);
        } else {
            quedan.push_back(r);
        }
    }
    guardar_json(lista, quedan);
    return Json{{"ok", true}};
}

}  // namespace ondivox
