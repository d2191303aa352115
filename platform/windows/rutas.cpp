#include "platform/rutas.h"

#include <windows.h>

#include <string>

namespace ondivox::plataforma {

namespace fs = std::filesystem;

namespace {

// GetFullPathNameW: the absolute form with "." and ".." taken away by their text, as the
// system itself does before it looks at the disk.
std::optional<std::wstring> completa(const std::wstring& ruta) {
    std::wstring r(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetFullPathNameW(ruta.c_str(), static_cast<DWORD>(r.size()), r.data(), nullptr);
        if (n == 0) return std::nullopt;
        if (n < r.size()) {
            r.resize(n);
            return r;
        }
        r.resize(n);
    }
}

// The final path of an open file or folder, without the "\\?\" that the system puts in front.
std::optional<fs::path> final_de(HANDLE h) {
    std::wstring r(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetFinalPathNameByHandleW(h, r.data(), static_cast<DWORD>(r.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::nullopt;
        if (n < r.size()) {
            r.resize(n);
            break;
        }
        r.resize(n);
    }
    if (r.rfind(L"\\\\?\\UNC\\", 0) == 0) return fs::path(L"\\\\" + r.substr(8));
    if (r.rfind(L"\\\\?\\", 0) == 0) return fs::path(r.substr(4));
    return fs::path(r);
}

}  // namespace

std::optional<fs::path> ruta_resuelta(const fs::path& ruta) {
    auto entera = completa(ruta.native());
    if (!entera) return std::nullopt;
    fs::path existente(*entera), resto;
    for (;;) {
        // No access asked: only the name is wanted. Folders open with backup semantics.
        HANDLE h = ::CreateFileW(existente.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            auto base = final_de(h);
            ::CloseHandle(h);
            if (!base) return std::nullopt;
            if (resto.empty()) return base;
            // Attributes are those of a link itself: a broken one still answers.
            if (::GetFileAttributesW((*base / *resto.begin()).c_str()) != INVALID_FILE_ATTRIBUTES)
                return std::nullopt;
            return (*base / resto).lexically_normal();
        }
        DWORD e = ::GetLastError();
        if ((e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) ||
            existente == existente.root_path() || !existente.has_relative_path())
            return std::nullopt;
        resto = existente.filename() / resto;
        existente = existente.parent_path();
    }
}

bool mismo_nombre(const fs::path& a, const fs::path& b) {
    const std::wstring &x = a.native(), &y = b.native();
    return ::CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                  static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace ondivox::plataforma
