// Whole-file reads, atomic replacement and the paths of this program's own files, on Windows.
#include <windows.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/sistema.h"
#include "platform/windows/unicode.h"

namespace ondivox::plataforma {

namespace fs = std::filesystem;

using windows::ruta_de_modulo;

fs::path ruta_modulo_propio() {
    HMODULE m = nullptr;
    if (::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&ruta_modulo_propio)), &m))
        return ruta_de_modulo(m);
    return ruta_ejecutable();
}

fs::path ruta_ejecutable() {
    return ruta_de_modulo(nullptr);
}

std::optional<std::string> leer_archivo(const fs::path& ruta) {
    // Sharing delete as well lets a writer rename its new file over this one meanwhile.
    HANDLE h = ::CreateFileW(
        ruta.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string r;
    char buf[64 * 1024];
    bool bien = true;
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            bien = false;
            break;
        }
        if (n == 0) break;
        r.append(buf, n);
    }
    ::CloseHandle(h);
    if (!bien) return std::nullopt;
    return r;
}

void reemplazar_archivo(const fs::path& origen, const fs::path& destino) {
    // A reader that did not share delete (another program, an antivirus) holds the old file
    // for a moment; the replacement waits for it a little, in real time, as it waits for
    // another process and not for the engine's clock.
    DWORD e = ERROR_SUCCESS;
    for (int intento = 0; intento < 20; ++intento) {
        if (::MoveFileExW(origen.c_str(), destino.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return;
        e = ::GetLastError();
        if (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED && e != ERROR_LOCK_VIOLATION)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw fs::filesystem_error("no se puede reemplazar el archivo", origen, destino,
                               std::error_code(static_cast<int>(e), std::system_category()));
}

}  // namespace ondivox::plataforma
