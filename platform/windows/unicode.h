// UTF-8 inside the engine, UTF-16 at every Windows call: the conversions both ways, the texts
// of Windows' error codes and the paths of loaded modules. Inline, so the launcher's loader can
// use them without the rest of the platform library.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace ondivox::plataforma::windows {

// Invalid UTF-8 becomes U+FFFD, as Windows converts it.
inline std::wstring ancho(std::string_view utf8) {
    if (utf8.empty()) return {};
    int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring r(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), r.data(), n);
    return r;
}

// A lone surrogate becomes U+FFFD.
inline std::string estrecho(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr,
                                  0, nullptr, nullptr);
    std::string r(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), r.data(), n,
                          nullptr, nullptr);
    return r;
}

// The system's own wording of an error code (from GetLastError or a module such as WinHTTP).
inline std::string texto_error(DWORD codigo, HMODULE modulo = nullptr) {
    wchar_t* buf = nullptr;
    DWORD banderas = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                     (modulo ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
    DWORD n =
        ::FormatMessageW(banderas, modulo, codigo, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    if (n == 0 && modulo) {  // not one of the module's own codes
        banderas = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                   FORMAT_MESSAGE_FROM_SYSTEM;
        n = ::FormatMessageW(banderas, nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&buf), 0,
                             nullptr);
    }
    std::wstring t = n && buf ? std::wstring(buf, n) : std::wstring();
    if (buf) ::LocalFree(buf);
    while (!t.empty() && (t.back() == L'\r' || t.back() == L'\n' || t.back() == L' ')) t.pop_back();
    std::string r = estrecho(t);
    return (r.empty() ? "error" : r) + " (" + std::to_string(codigo) + ")";
}

// Full path of a loaded module (nullptr: the program), however long.
inline std::filesystem::path ruta_de_modulo(HMODULE m) {
    std::wstring ruta(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(m, ruta.data(), static_cast<DWORD>(ruta.size()));
        if (n == 0) return {};
        if (n < ruta.size()) {
            ruta.resize(n);
            return std::filesystem::path(ruta);
        }
        ruta.resize(ruta.size() * 2);
    }
}

}  // namespace ondivox::plataforma::windows
