#include "api/listas.h"

#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "api/manejador.h"
#include "core/almacen.h"
#include "core/lectura.h"
#include "core/rutas.h"

namespace ondivox {

namespace fs = std::filesystem;

namespace {

// A record's own file: only a file straight inside the media folder of its list, so that a
// record pointing elsewhere (or at the folder itself) never deletes anything.
std::optional<fs::path> archivo_propio(const std::string& lista, const Json& registro) {
    auto carpeta = DIRS.find(lista);
    if (carpeta == DIRS.end()) return std::nullopt;
    std::string archivo = texto_de(registro, "archivo");
    if (archivo.empty()) return std::nullopt;
    fs::path ruta = ruta_de_texto(archivo);
    if (texto_de_ruta(ruta.parent_path()) != texto_de_ruta(carpeta->second)) return std::nullopt;
    auto nombre = ruta.filename();
    if (nombre.empty() || nombre == "." || nombre == "..") return std::nullopt;
    return ruta;
}

void borrar_archivo(const fs::path& ruta) {
    std::error_code ec;
    auto estado = fs::symlink_status(ruta, ec);
    if (fs::is_regular_file(estado) || fs::is_symlink(estado)) fs::remove(ruta, ec);
}

}  // namespace

Respuesta borrar_de_lista(Manejador& m) {
    std::string lista = m.parametro("lista");
    std::string id = m.parametro("id");
    std::lock_guard l(LOCK);
    Json registros = leer_para_cambiar(lista, Json::array());
    // Anything but a list holds no record with that id, and is left as it is.
    if (!registros.is_array()) return Json{{"ok", true}};
    Json quedan = Json::array();
    std::vector<fs::path> archivos;
    for (auto& r : registros) {
        if (campo(r, "id") == Json(id)) {
            if (auto a = archivo_propio(lista, r)) archivos.push_back(*a);
        } else {
            quedan.push_back(r);
        }
    }
    // The list first: a failed save or a crash leaves at worst a file that no record names,
    // never a record whose file is gone.
    guardar_json(lista, quedan);
    for (auto& a : archivos) borrar_archivo(a);
    return Json{{"ok", true}};
}

}  // namespace ondivox
