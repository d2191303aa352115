/*
 * Gives tests throwaway folders, a real-time poll, whole-file reads and writes, and the build's
 * paths, which come from macros set at compile time.
 */
#include "tests/fakes/carpeta_temporal.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "core/almacen.h"
#include "core/identificadores.h"

namespace ondivox::pruebas {

namespace fs = std::filesystem;

CarpetaTemporal::CarpetaTemporal()
    : ruta_(fs::temp_directory_path() / ("ondivox-prueba-" + id_corto(12))) {
    fs::create_directories(ruta_);
}

CarpetaTemporal::~CarpetaTemporal() {
    // With an error code remove_all reports failure without throwing; an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    fs::remove_all(ruta_, ec);
}

// Relies on tmp_ being declared before raiz_, since members are built in that order.
AlmacenDePrueba::AlmacenDePrueba() : raiz_(tmp_.ruta() / "Ondivox") {
    preparar_carpeta_datos(raiz_);
}

bool esperar_que(const std::function<bool()>& condicion, std::chrono::milliseconds limite) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        if (condicion()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look catches a condition met during the final sleep, and a limit of zero still
    // checks once.
    return condicion();
}

std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void escribir(const fs::path& ruta, const std::string& bytes) {
    fs::create_directories(ruta.parent_path());
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f << bytes;
}

fs::path carpeta_binarios() {
    return ONDIVOX_PRUEBAS_BINARIOS;
}
fs::path carpeta_fuentes() {
    return ONDIVOX_PRUEBAS_FUENTES;
}
fs::path ruta_programa() {
    return carpeta_binarios() / ("ondivox" ONDIVOX_PRUEBAS_SUFIJO_EXE);
}

}  // namespace ondivox::pruebas
