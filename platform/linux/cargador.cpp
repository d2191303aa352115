#include "platform/cargador.h"

#include <dlfcn.h>

#include <system_error>

namespace ondivox::plataforma {

std::string nombre_cuerpo() {
    return "libondivox.so";
}

std::filesystem::path carpeta_programa() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

EntradaCuerpo cargar_cuerpo(const std::filesystem::path& ruta, std::string& error) {
    void* h = ::dlopen(ruta.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        error = e ? e : "no se pudo cargar " + ruta.string();
        return nullptr;
    }
    void* f = ::dlsym(h, kEntradaCuerpo);
    if (!f) {
        error = std::string(ruta.string()) + " no tiene " + kEntradaCuerpo;
        ::dlclose(h);
        return nullptr;
    }
    return reinterpret_cast<EntradaCuerpo>(f);
}

std::optional<std::string> texto_del_cuerpo(const std::filesystem::path& ruta, const char* entrada,
                                            std::string& error) {
    // Never unmapped (as GCC's unique symbols already keep a body): what its start-up
    // allocated stays reachable instead of leaking with it.
    void* h = ::dlopen(ruta.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!h) {
        const char* e = ::dlerror();
        error = e ? e : "no se pudo cargar " + ruta.string();
        return std::nullopt;
    }
    void* f = ::dlsym(h, entrada);
    if (!f || !::dlsym(h, kEntradaCuerpo)) {
        error = ruta.string() + " no tiene " + (f ? kEntradaCuerpo : entrada);
        ::dlclose(h);
        return std::nullopt;
    }
    const char* t = reinterpret_cast<const char* (*)()>(f)();
    std::string r(t ? t : "");
    ::dlclose(h);
    return r;
}

std::vector<std::string> argumentos_del_proceso(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void preparar_salida_de_errores() {}

}  // namespace ondivox::plataforma
