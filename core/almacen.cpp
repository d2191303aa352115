#include "core/almacen.h"

#include <fstream>
#include <system_error>

#include "core/texto.h"
#include "platform/sistema.h"

namespace ondivox {

namespace fs = std::filesystem;

fs::path APP_DIR;
std::map<std::string, fs::path> DIRS;
std::map<std::string, fs::path> ARCH;
std::recursive_mutex LOCK;

fs::path carpeta_datos_por_defecto() { return plataforma::raiz_datos_usuario() / "Ondivox"; }

void preparar_carpeta_datos(const fs::path& raiz) {
    APP_DIR = raiz;
    DIRS.clear();
    ARCH.clear();
    for (const char* d : {"audios", "anuncios", "efectos"}) DIRS[d] = raiz / d;
    for (const char* k : {"config", "anuncios", "efectos", "historial", "personas"})
        ARCH[k] = raiz / (std::string(k) + ".json");
    fs::create_directories(raiz);
    for (auto& [_, d] : DIRS) fs::create_directories(d);
}

Json leer_json(const std::string& clave, const Json& defecto) {
    auto it = ARCH.find(clave);
    if (it == ARCH.end()) return defecto;
    auto bytes = plataforma::leer_archivo(it->second);
    if (!bytes || !es_utf8(*bytes)) return defecto;
    auto v = analizar_json(*bytes);
    return v ? std::move(*v) : defecto;
}

std::string formato_almacen(const Json& datos) { return texto_json(datos, 1); }

void escribir_atomico(const fs::path& ruta, const std::string& bytes) {
    fs::path tmp = ruta;
    tmp += ".tmp";
    try {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) throw std::system_error(errno, std::generic_category(), "no se puede escribir " + tmp.string());
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        f.close();
        if (!f) throw std::system_error(errno, std::generic_category(), "no se pudo escribir " + tmp.string());
        plataforma::reemplazar_archivo(tmp, ruta);
    } catch (...) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
}

void guardar_json(const std::string& clave, const Json& datos) {
    std::lock_guard l(LOCK);
    auto it = ARCH.find(clave);
    if (it == ARCH.end()) throw std::invalid_argument("clave de almacén desconocida: " + clave);
    escribir_atomico(it->second, formato_almacen(datos));
}

}  // namespace ondivox
