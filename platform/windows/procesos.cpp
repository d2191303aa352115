// Starting programs, the browsers for the application window and the shell's "open", on
// Windows.
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/sistema.h"
#include "platform/windows/unicode.h"

namespace ondivox::plataforma {

namespace fs = std::filesystem;
using windows::ancho;

namespace {

// One argument as the C runtime and CommandLineToArgvW read it back.
std::wstring citar(const std::wstring& a) {
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
    std::wstring r = L"\"";
    for (size_t i = 0;; ++i) {
        size_t barras = 0;
        while (i < a.size() && a[i] == L'\\') {
            ++barras;
            ++i;
        }
        if (i == a.size()) {
            r.append(barras * 2, L'\\');  // the closing quote must stay a quote
            break;
        }
        if (a[i] == L'"') {
            r.append(barras * 2 + 1, L'\\');
            r.push_back(L'"');
        } else {
            r.append(barras, L'\\');
            r.push_back(a[i]);
        }
    }
    r.push_back(L'"');
    return r;
}

std::wstring linea_de_ordenes(const Lanzamiento& l) {
    // A file name holds no quote, so the program is simply quoted.
    std::wstring r = L"\"" + l.programa.native() + L"\"";
    for (auto& a : l.argumentos) r += L" " + citar(ancho(a));
    return r;
}

std::wstring nombre_de(const std::wstring& entrada) {
    size_t igual = entrada.find(L'=', 1);  // a hidden variable's name begins with "="
    return entrada.substr(0, igual);
}

// The block CreateProcessW takes: every entry in UTF-16, sorted by name without regard to
// case as Windows keeps it, each ended by a null, and a final null.
std::wstring bloque_entorno(const std::vector<std::string>& entradas) {
    std::vector<std::wstring> w;
    for (auto& e : entradas) w.push_back(ancho(e));
    std::stable_sort(w.begin(), w.end(), [](const std::wstring& a, const std::wstring& b) {
        std::wstring na = nombre_de(a), nb = nombre_de(b);
        return ::CompareStringOrdinal(na.c_str(), static_cast<int>(na.size()), nb.c_str(),
                                      static_cast<int>(nb.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring r;
    for (auto& e : w) {
        r += e;
        r.push_back(L'\0');
    }
    if (r.empty()) r.push_back(L'\0');
    r.push_back(L'\0');
    return r;
}

DWORD banderas(const Lanzamiento& l) {
    // Detached: a new process group and no console at all (the restart after a patch);
    // otherwise a console program gets a console without a window.
    DWORD f = l.desacoplado ? (DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP) : CREATE_NO_WINDOW;
    if (l.entorno) f |= CREATE_UNICODE_ENVIRONMENT;
    return f;
}

// Starts the program; `heredables` are the only handles the child gets (none when empty).
std::optional<PROCESS_INFORMATION> arrancar(const Lanzamiento& l, STARTUPINFOEXW& si,
                                            std::vector<HANDLE> heredables) {
    std::wstring linea = linea_de_ordenes(l);
    std::wstring bloque = l.entorno ? bloque_entorno(*l.entorno) : std::wstring();
    // A bare name is searched for as the system does; a path is taken as it is.
    std::wstring programa = l.programa.has_parent_path() ? l.programa.native() : std::wstring();
    DWORD f = banderas(l);

    std::vector<char> lista;
    if (!heredables.empty()) {
        SIZE_T tam = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &tam);
        lista.resize(tam);
        si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(lista.data());
        if (!::InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &tam) ||
            !::UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         heredables.data(), heredables.size() * sizeof(HANDLE),
                                         nullptr, nullptr))
            return std::nullopt;
        f |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION pi{};
    BOOL ok = ::CreateProcessW(programa.empty() ? nullptr : programa.c_str(), linea.data(), nullptr,
                               nullptr, heredables.empty() ? FALSE : TRUE, f,
                               l.entorno ? bloque.data() : nullptr, nullptr, &si.StartupInfo, &pi);
    if (si.lpAttributeList) ::DeleteProcThreadAttributeList(si.lpAttributeList);
    if (!ok) return std::nullopt;
    ::CloseHandle(pi.hThread);
    return pi;
}

std::mutex hijos_m;           // guards hijos
std::map<int, HANDLE> hijos;  // process handle of every child of lanzar_hijo not yet waited for

HANDLE abrir_heredable(const wchar_t* ruta, DWORD acceso, DWORD disposicion) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return ::CreateFileW(ruta, acceso, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                         disposicion, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool lanzar(const Lanzamiento& l) {
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si.StartupInfo;
    auto pi = arrancar(l, si, {});
    if (!pi) return false;
    ::CloseHandle(pi->hProcess);
    return true;
}

std::optional<int> lanzar_hijo(const Lanzamiento& l, const fs::path& salida) {
    HANDLE entrada = abrir_heredable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE archivo = abrir_heredable(salida.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
    std::optional<int> r;
    if (entrada != INVALID_HANDLE_VALUE && archivo != INVALID_HANDLE_VALUE) {
        STARTUPINFOEXW si{};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = entrada;
        si.StartupInfo.hStdOutput = archivo;
        si.StartupInfo.hStdError = archivo;
        if (auto pi = arrancar(l, si, {entrada, archivo})) {
            std::lock_guard g(hijos_m);
            hijos[static_cast<int>(pi->dwProcessId)] = pi->hProcess;
            r = static_cast<int>(pi->dwProcessId);
        }
    }
    if (entrada != INVALID_HANDLE_VALUE) ::CloseHandle(entrada);
    if (archivo != INVALID_HANDLE_VALUE) ::CloseHandle(archivo);
    return r;
}

std::optional<int> esperar_hijo(int pid, double segundos) {
    HANDLE h = nullptr;
    {
        std::lock_guard g(hijos_m);
        auto it = hijos.find(pid);
        if (it == hijos.end()) return std::nullopt;
        h = it->second;
    }
    DWORD ms = segundos <= 0 ? 0 : static_cast<DWORD>(std::min(segundos * 1000, 4e9));
    if (::WaitForSingleObject(h, ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD codigo = 0;
    ::GetExitCodeProcess(h, &codigo);
    std::lock_guard g(hijos_m);
    if (auto it = hijos.find(pid); it != hijos.end() && it->second == h) {
        ::CloseHandle(h);
        hijos.erase(it);
    }
    return static_cast<int>(codigo);
}

void terminar_hijo(int pid) {
    HANDLE h = nullptr;
    {
        std::lock_guard g(hijos_m);
        auto it = hijos.find(pid);
        if (it == hijos.end()) return;
        h = it->second;
        hijos.erase(it);
    }
    ::TerminateProcess(h, 1);
    ::WaitForSingleObject(h, INFINITE);
    ::CloseHandle(h);
}

std::optional<std::uint64_t> memoria_residente(int pid) {
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return std::nullopt;
    // An ended process can still be opened while a handle to it remains, and Wine may show
    // the memory of its last moments: it holds none.
    DWORD salida = 0;
    bool vivo = ::GetExitCodeProcess(h, &salida) && salida == STILL_ACTIVE;
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    bool ok = vivo && ::K32GetProcessMemoryInfo(h, &c, sizeof c);
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    return static_cast<std::uint64_t>(c.WorkingSetSize);
}

std::vector<fs::path> navegadores_candidatos() {
    // A folder variable that is unset or empty takes Windows' usual place; LOCALAPPDATA has
    // none, and a candidate is only ever an absolute path: "\Microsoft\..." would be a folder
    // that any user can create at the root of the drive.
    auto carpeta = [](const char* nombre, const wchar_t* defecto) -> fs::path {
        auto v = variable(nombre);
        fs::path r = v && !v->empty() ? fs::path(ancho(*v)) : fs::path(defecto);
        return r.is_absolute() ? r : fs::path();
    };
    fs::path x86 = carpeta("ProgramFiles(x86)", L"C:\\Program Files (x86)");
    fs::path pf = carpeta("ProgramFiles", L"C:\\Program Files");
    fs::path local = carpeta("LOCALAPPDATA", L"");
    fs::path edge = fs::path(L"Microsoft") / L"Edge" / L"Application" / L"msedge.exe";
    fs::path chrome = fs::path(L"Google") / L"Chrome" / L"Application" / L"chrome.exe";
    std::vector<fs::path> r;
    for (auto& [base, programa] : {std::pair{x86, edge},
                                   {pf, edge},
                                   {local, edge},
                                   {pf, chrome},
                                   {x86, chrome},
                                   {local, chrome}})
        if (!base.empty()) r.push_back(base / programa);
    return r;
}

bool abrir_con_escritorio(const std::string& destino) {
    // The shell may hand the work to COM; it wants an apartment on this thread.
    HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    auto r = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", ancho(destino).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) ::CoUninitialize();
    return r > 32;
}

bool abrir_instalador(const fs::path& programa, const std::vector<std::string>& parametros) {
    std::wstring lista;
    for (auto& p : parametros) lista += (lista.empty() ? L"" : L" ") + citar(ancho(p));
    HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    auto r = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", programa.c_str(), lista.c_str(), nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) ::CoUninitialize();
    return r > 32;
}

bool abrir_carpeta(const fs::path& carpeta) {
    std::error_code ec;
    if (!fs::is_directory(carpeta, ec)) return false;
    // A final separator: the folder, never a program of the same name beside it.
    std::wstring ruta = carpeta.native();
    if (ruta.empty() || ruta.back() != L'\\') ruta.push_back(L'\\');
    HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    auto r = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", ruta.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) ::CoUninitialize();
    return r > 32;
}

}  // namespace ondivox::plataforma
