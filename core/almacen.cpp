#include "core/almacen.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/errores.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "platform/sistema.h"

namespace ondivox {

namespace fs = std::filesystem;

fs::path& APP_DIR = *new fs::path;
std::map<std::string, fs::path>& DIRS = *new std::map<std::string, fs::path>;
std::map<std::string, fs::path>& ARCH = *new std::map<std::string, fs::path>;
std::recursive_mutex LOCK;

fs::path carpeta_datos_por_defecto() {
    return plataforma::raiz_datos_usuario() / "Ondivox";
}

namespace {
void olvidar_lecturas();
}  // namespace

void preparar_carpeta_datos(const fs::path& raiz) {
    olvidar_lecturas();
    APP_DIR = raiz;
    DIRS.clear();
    ARCH.clear();
    for (const char* d : {"audios", "anuncios", "efectos"}) DIRS[d] = raiz / ruta_de_texto(d);
    for (const char* k : {"config", "anuncios", "efectos", "historial", "personas"})
        ARCH[k] = raiz / ruta_de_texto(std::string(k) + ".json");
    fs::create_directories(raiz);
    for (auto& [_, d] : DIRS) fs::create_directories(d);
}

namespace {

struct FalloSimulado {
    fs::path archivo;
    bool escritura;
    std::error_code error;
};
std::mutex FALLOS_MUTEX;
std::vector<FalloSimulado> FALLOS;
std::atomic<bool> HAY_FALLOS{false};

std::error_code fallo_simulado(const fs::path& archivo, bool escritura) {
    if (!HAY_FALLOS) return {};
    std::lock_guard l(FALLOS_MUTEX);
    for (auto& f : FALLOS)
        if (f.archivo == archivo && f.escritura == escritura) return f.error;
    return {};
}

std::optional<std::string> leer_bytes(const fs::path& ruta, std::error_code& error) {
    error = fallo_simulado(ruta, false);
    if (error) return std::nullopt;
    return plataforma::leer_archivo(ruta, error);
}

std::optional<Json> analizar(const std::optional<std::string>& bytes) {
    if (!bytes || !es_utf8(*bytes)) return std::nullopt;
    return analizar_json(*bytes);
}

// The last parse of each store file, kept with the bytes it came from: a read whose bytes are
// the same gets the same value without parsing again (the page polls the status several times
// a second, and the history alone is 400 entries). Comparing the whole content, not a size or
// a date, means a write that nothing here saw (another process, a hand edit, a clock with
// coarse ticks) can never be answered with the old value.
// A reader that only looks skips even the read when the file's signature is the one it had
// then and that file had been written well before it was looked at: a later write of the same
// size within one tick of a coarse file clock could not be told apart otherwise.
struct Lectura {
    std::string bytes;
    std::shared_ptr<const Json> valor;              // null: the bytes are not UTF-8 JSON
    std::optional<plataforma::FirmaArchivo> firma;  // taken before the bytes were read
    bool asentada = false;                          // written long enough before that
};
constexpr std::int64_t ASIENTO_NS = 2'000'000'000;
std::mutex LECTURAS_MUTEX;  // guards LECTURAS; the entries themselves never change
std::map<fs::path, std::shared_ptr<const Lectura>> LECTURAS;

std::shared_ptr<const Lectura> lectura_previa(const fs::path& ruta) {
    std::lock_guard l(LECTURAS_MUTEX);
    auto it = LECTURAS.find(ruta);
    return it == LECTURAS.end() ? nullptr : it->second;
}

std::shared_ptr<const Json> valor_de(const fs::path& ruta, const std::optional<std::string>& bytes,
                                     const std::optional<plataforma::FirmaArchivo>& firma = {},
                                     bool asentada = false) {
    if (!bytes) return nullptr;
    auto previa = lectura_previa(ruta);
    bool igual = previa && previa->bytes == *bytes;
    if (igual && (!firma || (previa->firma == firma && previa->asentada == asentada)))
        return previa->valor;
    auto nueva = std::make_shared<Lectura>();
    if (igual) {
        nueva->valor = previa->valor;
    } else if (auto v = analizar(bytes)) {
        nueva->valor = std::make_shared<const Json>(std::move(*v));
    }
    nueva->bytes = *bytes;
    nueva->firma = firma;
    nueva->asentada = asentada;
    std::lock_guard l(LECTURAS_MUTEX);
    LECTURAS[ruta] = nueva;
    return nueva->valor;
}

// Another data folder: what was read in the last one is of no more use.
void olvidar_lecturas() {
    std::lock_guard l(LECTURAS_MUTEX);
    LECTURAS.clear();
}

const fs::path& archivo_de(const std::string& clave) {
    auto it = ARCH.find(clave);
    if (it == ARCH.end()) throw std::invalid_argument("clave de almacén desconocida: " + clave);
    return it->second;
}

// A damaged file is replaced whole by the next write; what it held may still be worth
// something to whoever looks at it, so it is kept first.
void conservar_danado(const fs::path& ruta) {
    std::error_code ec;
    auto bytes = leer_bytes(ruta, ec);
    if (!bytes || bytes->empty() || valor_de(ruta, bytes)) return;
    fs::path copia = ruta;
    copia += ruta_de_texto(".danado");
    escribir_atomico(copia, *bytes);
}

}  // namespace

void simular_fallo(const fs::path& archivo, bool escritura, std::error_code error) {
    std::lock_guard l(FALLOS_MUTEX);
    std::erase_if(FALLOS, [&](const FalloSimulado& f) {
        return f.archivo == archivo && f.escritura == escritura;
    });
    if (error) FALLOS.push_back({archivo, escritura, error});
    HAY_FALLOS = !FALLOS.empty();
}

std::shared_ptr<const Json> leer_compartido(const std::string& clave) {
    auto it = ARCH.find(clave);
    if (it == ARCH.end()) return nullptr;
    const fs::path& ruta = it->second;
    if (fallo_simulado(ruta, false)) return nullptr;
    std::int64_t visto = plataforma::reloj_de_archivos();
    auto firma = plataforma::firma_archivo(ruta);
    if (!firma) return nullptr;
    if (auto previa = lectura_previa(ruta); previa && previa->asentada && previa->firma == firma)
        return previa->valor;
    std::error_code ec;
    auto bytes = leer_bytes(ruta, ec);
    return valor_de(ruta, bytes, firma, firma->escrito < visto - ASIENTO_NS);
}

Json leer_json(const std::string& clave, const Json& defecto) {
    auto v = leer_compartido(clave);
    return v ? *v : defecto;
}

Json leer_para_cambiar(const std::string& clave, const Json& defecto) {
    const fs::path& ruta = archivo_de(clave);
    std::error_code ec;
    auto bytes = leer_bytes(ruta, ec);
    if (ec)
        throw ErrorUsuario("No se pudo leer " + texto_de_ruta(ruta.filename()) +
                           " y no se guardó ningún cambio, para no perder lo que tiene (" +
                           ec.message() + "). Inténtalo de nuevo.");
    auto v = valor_de(ruta, bytes);
    return v ? *v : defecto;
}

std::string formato_almacen(const Json& datos) {
    return texto_json(datos, 1);
}

fs::path ruta_temporal(const fs::path& ruta) {
    static std::atomic<unsigned long long> cuenta{0};
    // Appended piece by piece: GCC 12 misreads "literal" + a temporary string at -O3.
    std::string sufijo = ".";
    sufijo += std::to_string(plataforma::pid_propio());
    sufijo += '-';
    sufijo += std::to_string(++cuenta);
    sufijo += ".tmp";
    fs::path tmp = ruta;
    tmp += ruta_de_texto(sufijo);
    return tmp;
}

void escribir_atomico(const fs::path& ruta, const std::string& bytes) {
    if (auto ec = fallo_simulado(ruta, true))
        throw std::system_error(ec, "no se puede escribir " + texto_de_ruta(ruta));
    plataforma::ArchivoNuevo f(ruta_temporal(ruta), ruta);
    f.escribir(bytes);
    f.colocar();
}

void guardar_json(const std::string& clave, const Json& datos) {
    std::lock_guard l(LOCK);
    const fs::path& ruta = archivo_de(clave);
    std::string texto = formato_almacen(datos);
    conservar_danado(ruta);
    escribir_atomico(ruta, texto);
}

void borrar_temporales() {
    // Every write of the engine: "{name}.{pid}-{n}.tmp"; and the single ".tmp" names that
    // earlier versions wrote.
    static const Regex propio(R"(.+\.[0-9]+-[0-9]+\.tmp)");
    static const Regex antiguo_datos(
        R"((config|anuncios|efectos|historial|personas)\.json\.tmp|puerto\.txt\.tmp)");
    static const Regex antiguo_media(R"([0-9a-f]{12}\.(mp3|wav|ogg|m4a|aac|flac)\.tmp)");
    std::vector<std::pair<fs::path, const Regex*>> carpetas = {{APP_DIR, &antiguo_datos}};
    for (auto& [_, d] : DIRS) carpetas.emplace_back(d, &antiguo_media);
    for (auto& [carpeta, antiguo] : carpetas) {
        std::error_code ec;
        for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
            std::string nombre = texto_de_ruta(it->path().filename());
            if (!propio.completa(nombre) && !antiguo->completa(nombre)) continue;
            std::error_code e;
            if (fs::is_regular_file(it->symlink_status(e))) fs::remove(it->path(), e);
        }
    }
}

}  // namespace ondivox
