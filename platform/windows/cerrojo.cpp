/*
 * Holds an exclusive lock on a file through an open handle: tomar opens or creates the file and
 * locks its first byte without waiting, and the object it returns keeps the handle until its
 * destruction ends the lock.
 */
#include "platform/cerrojo.h"

#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/windows/unicode.h"

namespace ondivox::plataforma {

// Null means that the lock is already held through another handle; a failure to open, or another
// locking error, throws instead, so callers must handle both.
std::unique_ptr<CerrojoArchivo> CerrojoArchivo::tomar(const std::filesystem::path& ruta) {
    // Shared opening, so that only the byte-range lock decides; the handle is not inheritable.
    HANDLE h = ::CreateFileW(ruta.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("No se puede abrir " + windows::estrecho(ruta.wstring()) + ": " +
                                 windows::texto_error(::GetLastError()));
    OVERLAPPED desde{};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &desde)) {
        // Saved before CloseHandle, which may overwrite the thread's last error.
        DWORD error = ::GetLastError();
        ::CloseHandle(h);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return nullptr;
        throw std::runtime_error("No se puede bloquear " + windows::estrecho(ruta.wstring()) +
                                 ": " + windows::texto_error(error));
    }
    return std::unique_ptr<CerrojoArchivo>(new CerrojoArchivo(reinterpret_cast<std::intptr_t>(h)));
}

CerrojoArchivo::~CerrojoArchivo() {
    ::CloseHandle(reinterpret_cast<HANDLE>(asa_));  // closing the handle releases the lock
}

}  // namespace ondivox::plataforma
