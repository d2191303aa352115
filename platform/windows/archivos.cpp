// Whole-file reads, durable atomic replacement and the paths of this program's own files, on
// Windows.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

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

std::optional<std::string> leer_archivo(const fs::path& ruta, std::error_code& error) {
    error.clear();
    // Every sharing flag, delete too: a writer may rename its new file over this one meanwhile.
    HANDLE h = ::CreateFileW(
        ruta.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = ::GetLastError();
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND)
            error = std::error_code(static_cast<int>(e), std::system_category());
        return std::nullopt;
    }
    std::string r;
    char buf[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            error = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
            break;
        }
        if (n == 0) break;
        r.append(buf, n);
    }
    ::CloseHandle(h);
    if (error) return std::nullopt;
    return r;
}

std::optional<std::string> leer_archivo(const fs::path& ruta) {
    std::error_code ec;
    return leer_archivo(ruta, ec);
}

namespace {

// FILETIME counts 100 ns from 1601; FirmaArchivo counts nanoseconds from 1970.
std::int64_t nanosegundos(FILETIME f) {
    ULARGE_INTEGER u;
    u.LowPart = f.dwLowDateTime;
    u.HighPart = f.dwHighDateTime;
    return (static_cast<std::int64_t>(u.QuadPart) - 116444736000000000LL) * 100;
}

}  // namespace

std::optional<FirmaArchivo> firma_archivo(const fs::path& ruta) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!::GetFileAttributesExW(ruta.c_str(), GetFileExInfoStandard, &d)) return std::nullopt;
    ULARGE_INTEGER tam;
    tam.LowPart = d.nFileSizeLow;
    tam.HighPart = d.nFileSizeHigh;
    // No change time nor number: NTFS may carry a creation time over to a file renamed into
    // the same name, so the write time decides.
    return FirmaArchivo{tam.QuadPart, nanosegundos(d.ftLastWriteTime), 0, 0};
}

std::int64_t reloj_de_archivos() {
    FILETIME f;
    ::GetSystemTimeAsFileTime(&f);
    return nanosegundos(f);
}

namespace {

std::system_error error_de(DWORD e, const std::string& que, const fs::path& ruta) {
    return std::system_error(static_cast<int>(e), std::system_category(),
                             que + " " + windows::estrecho(ruta.native()));
}

// FileRenameInfoEx (Windows 10 1709), which MinGW's headers only declare for later targets.
const auto RENOMBRAR_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

bool pasajero(DWORD e) {
    return e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED || e == ERROR_LOCK_VIOLATION;
}

// Renames the open file `h` over `destino`. With POSIX semantics (Windows 10 1709 and later)
// the name is taken over even while readers hold the old file open: they keep reading the old
// one. Where the system lacks it, the classic rename is refused while some handle is open on
// the old file, so it is tried again for a short while, in real time, as it waits for another
// process and not for the engine's clock.
DWORD renombrar(HANDLE h, const fs::path& destino) {
    std::wstring nombre = fs::absolute(destino).native();
    std::vector<char> buf(offsetof(FILE_RENAME_INFO, FileName) +
                          (nombre.size() + 1) * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nombre.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, nombre.c_str(), (nombre.size() + 1) * sizeof(wchar_t));
    const DWORD tam = static_cast<DWORD>(buf.size());

    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    if (::SetFileInformationByHandle(h, RENOMBRAR_EX, info, tam)) return ERROR_SUCCESS;
    DWORD e = ::GetLastError();
    if (e != ERROR_INVALID_PARAMETER && e != ERROR_NOT_SUPPORTED && e != ERROR_INVALID_FUNCTION &&
        !pasajero(e))
        return e;

    info->Flags = 0;
    info->ReplaceIfExists = TRUE;
    auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        if (::SetFileInformationByHandle(h, FileRenameInfo, info, tam)) return ERROR_SUCCESS;
        e = ::GetLastError();
        if (!pasajero(e) || std::chrono::steady_clock::now() >= hasta) return e;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

ArchivoNuevo::ArchivoNuevo(fs::path temporal, fs::path destino)
    : temporal_(std::move(temporal)), destino_(std::move(destino)) {
    HANDLE h = ::CreateFileW(temporal_.c_str(), GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw error_de(::GetLastError(), "no se puede escribir", temporal_);
    manija_ = reinterpret_cast<std::intptr_t>(h);
}

ArchivoNuevo::~ArchivoNuevo() {
    cerrar();
    if (!colocado_) ::DeleteFileW(temporal_.c_str());
}

void ArchivoNuevo::cerrar() {
    if (manija_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(manija_));
    manija_ = -1;
}

void ArchivoNuevo::escribir(std::string_view bytes) {
    HANDLE h = reinterpret_cast<HANDLE>(manija_);
    while (!bytes.empty()) {
        DWORD n = 0;
        DWORD pedir = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(h, bytes.data(), pedir, &n, nullptr))
            throw error_de(::GetLastError(), "no se pudo escribir", temporal_);
        bytes.remove_prefix(n);
    }
}

void ArchivoNuevo::colocar() {
    HANDLE h = reinterpret_cast<HANDLE>(manija_);
    if (!::FlushFileBuffers(h)) throw error_de(::GetLastError(), "no se pudo escribir", temporal_);
    if (DWORD e = renombrar(h, destino_); e != ERROR_SUCCESS)
        throw fs::filesystem_error("no se puede reemplazar el archivo", temporal_, destino_,
                                   std::error_code(static_cast<int>(e), std::system_category()));
    colocado_ = true;
    cerrar();
}

void reemplazar_archivo(const fs::path& origen, const fs::path& destino) {
    HANDLE h = ::CreateFileW(origen.c_str(), DELETE | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD e = h == INVALID_HANDLE_VALUE ? ::GetLastError() : renombrar(h, destino);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    if (e != ERROR_SUCCESS)
        throw fs::filesystem_error("no se puede reemplazar el archivo", origen, destino,
                                   std::error_code(static_cast<int>(e), std::system_category()));
}

}  // namespace ondivox::plataforma
