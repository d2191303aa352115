// Per-user protection on Windows: the data protection API for the current user.
#include "platform/proteccion.h"

#include <windows.h>
// after windows.h, in this order
#include <wincrypt.h>
// after wincrypt.h
#include <dpapi.h>

#include <stdexcept>

namespace ondivox::plataforma {

namespace {

// Takes over a blob the API allocated: the bytes are copied first, then wiped while the memory is
// still held, then released. The pointer in `b` dangles afterwards, so each output blob goes
// through here once.
std::string tomar(DATA_BLOB& b) {
    std::string r(reinterpret_cast<const char*>(b.pbData), b.cbData);
    ::SecureZeroMemory(b.pbData, b.cbData);
    ::LocalFree(b.pbData);
    return r;
}

// Borrows the bytes without copying, so `s` must outlive the API call.
DATA_BLOB blob(std::string_view s) {
    return {static_cast<DWORD>(s.size()), reinterpret_cast<BYTE*>(const_cast<char*>(s.data()))};
}

}  // namespace

std::string proteger(std::string_view bytes) {
    DATA_BLOB entrada = blob(bytes), salida{};
    // With UI forbidden the call fails instead of prompting, and that failure throws.
    if (!::CryptProtectData(&entrada, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &salida))
        throw std::runtime_error("no se pudo proteger (" + std::to_string(::GetLastError()) + ")");
    return tomar(salida);
}

std::optional<std::string> desproteger(std::string_view protegido) {
    DATA_BLOB entrada = blob(protegido), salida{};
    // Failure gives nullopt here, which keeps it apart from data that decrypts to an empty string.
    if (!::CryptUnprotectData(&entrada, nullptr, nullptr, nullptr, nullptr,
                              CRYPTPROTECT_UI_FORBIDDEN, &salida))
        return std::nullopt;
    return tomar(salida);
}

void usar_carpeta_clave(const std::filesystem::path&) {}

}  // namespace ondivox::plataforma
