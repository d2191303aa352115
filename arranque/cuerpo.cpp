// The engine body's one exported entry. Nothing may escape it: the launcher only sees a
// status, or -1 with the failure described in `error`.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "arranque/arranque.h"
#include "core/almacen.h"
#include "core/version.h"

namespace {

void describir(char* error, int tam, const std::string& texto) {
    if (!error || tam <= 0) return;
    std::snprintf(error, static_cast<size_t>(tam), "%s", texto.c_str());
}

}  // namespace

extern "C" ONDIVOX_EXPORTA int ondivox_ejecutar(int argc, char** argv, char* error, int tam_error) {
    try {
        ondivox::preparar_carpeta_datos(ondivox::carpeta_datos_por_defecto());
        std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        return ondivox::principal(args);
    } catch (const std::exception& e) {
        describir(error, tam_error, e.what());
    } catch (...) {
        describir(error, tam_error, "error desconocido");
    }
    return -1;
}

// What the installation of a patch checks before it puts a body in place.
extern "C" ONDIVOX_EXPORTA const char* ondivox_version() {
    return ondivox::VERSION;
}
extern "C" ONDIVOX_EXPORTA const char* ondivox_compatibilidad() {
    return ondivox::COMPATIBILIDAD;
}
