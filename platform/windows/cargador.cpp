#include "platform/cargador.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdio>

#include "platform/windows/unicode.h"

namespace ondivox::plataforma {

namespace fs = std::filesystem;
using windows::estrecho;
using windows::texto_error;

std::string nombre_cuerpo() {
    return "ondivox.dll";
}

fs::path carpeta_programa() {
    return windows::ruta_de_modulo(nullptr).parent_path();
}

EntradaCuerpo cargar_cuerpo(const fs::path& ruta, std::string& error) {
    std::error_code ec;
    fs::path absoluta = fs::absolute(ruta, ec);
    if (ec) absoluta = ruta;
    // The body's own folder comes first for anything it loads, as a patch lives elsewhere.
    HMODULE h = ::LoadLibraryExW(absoluta.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h) {
        error = estrecho(absoluta.native()) + ": " + texto_error(::GetLastError());
        return nullptr;
    }
    FARPROC f = ::GetProcAddress(h, kEntradaCuerpo);
    if (!f) {
        error = estrecho(absoluta.native()) + " no tiene " + kEntradaCuerpo;
        ::FreeLibrary(h);
        return nullptr;
    }
    return reinterpret_cast<EntradaCuerpo>(reinterpret_cast<void*>(f));
}

std::optional<std::string> texto_del_cuerpo(const fs::path& ruta, const char* entrada,
                                            std::string& error) {
    std::error_code ec;
    fs::path absoluta = fs::absolute(ruta, ec);
    if (ec) absoluta = ruta;
    HMODULE h = ::LoadLibraryExW(absoluta.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h) {
        error = estrecho(absoluta.native()) + ": " + texto_error(::GetLastError());
        return std::nullopt;
    }
    FARPROC f = ::GetProcAddress(h, entrada);
    if (!f || !::GetProcAddress(h, kEntradaCuerpo)) {
        error = estrecho(absoluta.native()) + " no tiene " + (f ? kEntradaCuerpo : entrada);
        ::FreeLibrary(h);
        return std::nullopt;
    }
    const char* t = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(f))();
    std::string r(t ? t : "");
    // Unloaded again: Windows cannot move a folder while a DLL in it is loaded.
    ::FreeLibrary(h);
    return r;
}

std::vector<std::string> argumentos_del_proceso(int argc, char** argv) {
    int n = 0;
    LPWSTR* w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (!w) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> r;
    for (int i = 0; i < n; ++i) r.push_back(estrecho(w[i]));
    ::LocalFree(w);
    return r;
}

namespace {

bool tiene_destino(DWORD cual) {
    HANDLE h = ::GetStdHandle(cual);
    return h && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void preparar_salida_de_errores() {
    // A program of the window subsystem gets no console of its own. Output the caller
    // redirected (a pipe, a file) is already there; otherwise the console of the program that
    // started us, when there is one, shows it. Started from the desktop there is none.
    bool error = tiene_destino(STD_ERROR_HANDLE);
    bool salida = tiene_destino(STD_OUTPUT_HANDLE);
    if ((error && salida) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!error && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
    if (!salida) std::freopen("CONOUT$", "w", stdout);
}

}  // namespace ondivox::plataforma
