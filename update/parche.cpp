/*
 * Turns a downloaded patch archive into the installed patch folder and restarts the program.
 * act_instalar_parche unpacks into a separate folder, compares the metadata with the offer, loads
 * the new body to ask its version, and swaps folders by renaming only when all of that agrees.
 * act_reiniciar then launches a new process without the patch variables and ends this one.
 * _parche_ok belongs to a later moment: a process running from a patch calls it to drop the count
 * of starts.
 */
#include "update/parche.h"

#include <fstream>
#include <memory>
#include <system_error>

#include "core/almacen.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "core/version.h"
#include "platform/cargador.h"
#include "platform/sistema.h"
#include "update/actualizaciones.h"
#include "update/zip.h"

namespace ondivox {

namespace fs = std::filesystem;

namespace {

constexpr const char* NO_CORRESPONDE = "El parche no corresponde a esta versión del programa.";

// The environment without the variables of a running patch.
std::vector<std::string> entorno_sin_parche() {
    // The prefix drops ONDIVOX_PARCHE and ONDIVOX_PARCHE_DIR alike. A process that inherited them
    // would be taken for one already running a patch by _borrar_parche_obsoleto and _parche_ok.
    std::vector<std::string> r;
    for (auto& e : plataforma::entorno())
        if (e.rfind("ONDIVOX_PARCHE", 0) != 0) r.push_back(e);
    return r;
}

// One member's bytes into a file of "parche.nuevo"; every write is checked.
class Salida {
  public:
    explicit Salida(const fs::path& ruta)
        : ruta_(ruta), f_(ruta, std::ios::binary | std::ios::trunc) {
        if (!f_) fallar();
    }
    void escribir(std::string_view d) {
        f_.write(d.data(), static_cast<std::streamsize>(d.size()));
        if (!f_) fallar();
    }
    // Closing flushes what the stream still buffers, so a full disk may show only here; the
    // destructor would hide that failure.
    void cerrar() {
        f_.close();
        if (!f_) fallar();
    }

  private:
    [[noreturn]] void fallar() {
        throw ErrorUsuario("No se pudo escribir " + texto_de_ruta(ruta_) + ".");
    }
    fs::path ruta_;
    std::ofstream f_;
};

}  // namespace

fs::path parche_dir() {
    return APP_DIR / PARCHE_CARPETA;
}

bool nombre_peligroso(std::string_view m) {
    if (m.empty()) return false;
    if (m.front() == '/' || m.front() == '\\') return true;
    if (m.size() >= 2 && m[1] == ':') return true;  // a drive: "C:..."
    std::size_t i = 0;
    // Only a whole step equal to ".." counts: "a/../b" is refused, "a..b" is not. Both slashes
    // separate steps, whatever the platform.
    while (i <= m.size()) {
        std::size_t fin = m.find_first_of("/\\", i);
        if (fin == std::string_view::npos) fin = m.size();
        if (m.substr(i, fin - i) == "..") return true;
        i = fin + 1;
    }
    return false;
}

// Slashes at either end are stripped, then any left inside means a subfolder: "ui.html/" gives
// "ui.html", "sub/ui.html" gives nothing. The comparison is exact, including case.
std::optional<std::string> nombre_en_parche(std::string_view m) {
    while (!m.empty() && m.front() == '/') m.remove_prefix(1);
    while (!m.empty() && m.back() == '/') m.remove_suffix(1);
    if (m.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
    for (std::string propio : {std::string("ui.html"), std::string("icono.svg"),
                               std::string("parche.json"), plataforma::nombre_cuerpo()})
        if (m == propio) return propio;
    return std::nullopt;
}

void act_instalar_parche(const fs::path& archivo, const Json& a) {
    fs::path nuevo = APP_DIR / "parche.nuevo";
    std::error_code ec;
    // Clears what a failed attempt left, so that an old file cannot stand in for one this archive
    // lacks.
    fs::remove_all(nuevo, ec);
    fs::create_directories(nuevo);

    // The one output open at a time. leer_zip finishes a member before it asks about the next, so
    // each choice can close the file before it.
    std::unique_ptr<Salida> abierta;
    try {
        leer_zip(archivo, [&](const MiembroZip& m) -> DestinoZip {
            // Checked before the name is looked up, so one such member rejects the whole archive
            // even if it would have been skipped.
            if (m.enlace || nombre_peligroso(m.nombre))
                throw ErrorUsuario("El parche trae un nombre de archivo no permitido: " + m.nombre +
                                   ".");
            auto nombre = nombre_en_parche(m.nombre);
            if (!nombre) return {};
            if (abierta) abierta->cerrar();
            // A name that comes again replaces what came before.
            abierta = std::make_unique<Salida>(nuevo / ruta_de_texto(*nombre));
            return [&abierta](std::string_view d) { abierta->escribir(d); };
        });
        // No later member comes to close the last file, and it must be complete before it is read
        // back below.
        if (abierta) abierta->cerrar();
    } catch (const ErrorZip& e) {
        throw ErrorUsuario(std::string("El archivo del parche no se puede leer: ") + e.what() +
                           ".");
    }

    auto bytes = plataforma::leer_archivo(nuevo / "parche.json");
    if (!bytes) throw ErrorUsuario("El parche no trae parche.json.");
    auto meta = analizar_json(*bytes);
    if (!meta || !meta->is_object())
        throw ErrorUsuario("El parche.json del parche no se puede leer.");
    std::string version = texto(campo(*meta, "version"));
    // The version must match the offer's as text, not by order: "6.7" and "6.7.0" differ here.
    if (version != texto(campo(a, "version")) || texto(campo(*meta, "compat")) != COMPATIBILIDAD)
        throw ErrorUsuario(NO_CORRESPONDE);

    fs::path cuerpo = nuevo / plataforma::nombre_cuerpo();
    if (!fs::is_regular_file(cuerpo, ec))
        throw ErrorUsuario("El parche no trae el motor (" + plataforma::nombre_cuerpo() + ").");
    std::string error;
    auto compat = plataforma::texto_del_cuerpo(cuerpo, plataforma::kCompatibilidadCuerpo, error);
    std::optional<std::string> suya;
    // Asked only if the first question worked, so `error` belongs to the one that failed. The
    // body's own answers must agree with parche.json, and a body that does not load is found while
    // the installed patch is still in place.
    if (compat) suya = plataforma::texto_del_cuerpo(cuerpo, plataforma::kVersionCuerpo, error);
    if (!compat || !suya) throw ErrorUsuario("El motor del parche no se puede cargar: " + error);
    if (*compat != COMPATIBILIDAD || *suya != version) throw ErrorUsuario(NO_CORRESPONDE);

    fs::path actual = parche_dir(), anterior = APP_DIR / "parche.anterior";
    // The older backup goes first, because a folder cannot be renamed onto one that has contents.
    fs::remove_all(anterior, ec);
    if (fs::exists(actual, ec)) fs::rename(actual, anterior);
    fs::rename(nuevo, actual);
    act_log("parche " + version + " instalado");
}

void act_reiniciar() {
    plataforma::Lanzamiento l;
    l.programa = plataforma::ruta_ejecutable();
    l.argumentos = {"--segundo-plano", "--esperar=" + std::to_string(plataforma::pid_propio())};
    l.entorno = entorno_sin_parche();
    l.desacoplado = true;
    if (!plataforma::lanzar(l)) throw ErrorUsuario("No se pudo reiniciar el programa.");
    // Other threads keep running during this pause, so the page can still read "reiniciando".
    dormir(0.8);
    plataforma::salir_ya(0);
}

void _parche_ok() {
    // Without the variable this process does not run from a patch and there is nothing to mark.
    auto dir = plataforma::variable("ONDIVOX_PARCHE_DIR");
    if (!dir || dir->empty()) return;
    std::error_code ec;
    fs::remove(ruta_de_texto(*dir) / PARCHE_ARRANQUES, ec);
}

}  // namespace ondivox
