#include "platform/cargador.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <string>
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
    // A body read here stays mapped (as GCC's unique symbols would keep it anyway), so that
    // what its start-up allocated stays reachable. The loader hands back a library it already
    // holds under the same path: each read opens the file under a name of its own, a link gone
    // once it is loaded, so that a new body at an old path is read for what it is.
    static std::atomic<unsigned> lecturas{0};
    std::filesystem::path propia = ruta;
    propia += ".lectura-" + std::to_string(::getpid()) + "-" + std::to_string(++lecturas);
    std::error_code ec;
    std::filesystem::create_hard_link(ruta, propia, ec);
    if (ec) std::filesystem::copy_file(ruta, propia, ec);
    if (ec) {
        error = "no se pudo leer " + ruta.string() + ": " + ec.message();
        return std::nullopt;
    }
    void* h = ::dlopen(propia.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    const char* e = h ? nullptr : ::dlerror();
    std::filesystem::remove(propia, ec);
    if (!h) {
        error = e ? e : "no se pudo cargar " + ruta.string();
        // The message names the file the operator gave, not the link.
        for (size_t i; (i = error.find(propia.string())) != std::string::npos;)
            error.replace(i, propia.string().size(), ruta.string());
        return std::nullopt;
    }
    void* f = ::dlsym(h, entrada);
    if (!f || !::dlsym(h, kEntradaCuerpo)) {
        error = ruta.string() + " no tiene " + (f ? kEntradaCuerpo : entrada);
        return std::nullopt;
    }
    const char* t = reinterpret_cast<const char* (*)()>(f)();
    return std::string(t ? t : "");
}

std::vector<std::string> argumentos_del_proceso(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void preparar_salida_de_errores() {}

}  // namespace ondivox::plataforma
