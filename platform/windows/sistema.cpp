// Environment, identity of the PC, local time and the immediate exit, on Windows.
#include "platform/sistema.h"

#include <winsock2.h>
// after winsock2.h
#include <windows.h>
// after windows.h
#include <iphlpapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/windows/unicode.h"

namespace ondivox::plataforma {

namespace fs = std::filesystem;
using windows::ancho;
using windows::estrecho;

std::optional<std::string> variable(const std::string& nombre) {
    std::wstring n = ancho(nombre);
    std::wstring valor(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD r =
            ::GetEnvironmentVariableW(n.c_str(), valor.data(), static_cast<DWORD>(valor.size()));
        if (r == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (r < valor.size()) {
            valor.resize(r);
            return estrecho(valor);
        }
        valor.resize(r);  // r holds the size needed, with the final null
    }
}

// The C runtime keeps a copy of the environment that getenv reads (in this module and in every
// library of the process, a patch body among them): it changes with the system's.
// The runtime's copy cannot hold an empty value ("NAME=" removes it): it then lacks the
// variable, and the system's own is set afterwards, so that it is exactly as asked.
void fijar_variable(const std::string& nombre, const std::string& valor) {
    ::_wputenv((ancho(nombre) + L"=" + ancho(valor)).c_str());
    ::SetEnvironmentVariableW(ancho(nombre).c_str(), ancho(valor).c_str());
}

void borrar_variable(const std::string& nombre) {
    ::_wputenv((ancho(nombre) + L"=").c_str());
    ::SetEnvironmentVariableW(ancho(nombre).c_str(), nullptr);
}

std::vector<std::string> entorno() {
    std::vector<std::string> r;
    std::unique_ptr<wchar_t, decltype(&::FreeEnvironmentStringsW)> bloque(
        ::GetEnvironmentStringsW(), ::FreeEnvironmentStringsW);
    if (!bloque) return r;
    for (const wchar_t* e = bloque.get(); *e; e += std::wcslen(e) + 1) {
        // "=C:=C:\..." entries are the shell's per-drive folders, not variables.
        if (*e == L'=') continue;
        r.push_back(estrecho(e));
    }
    return r;
}

fs::path raiz_datos_usuario() {
    if (auto a = variable("APPDATA"); a && !a->empty()) return fs::path(ancho(*a));
    if (auto h = variable("USERPROFILE"); h && !h->empty()) return fs::path(ancho(*h));
    return fs::current_path();
}

int pid_propio() {
    return static_cast<int>(::GetCurrentProcessId());
}

std::optional<bool> proceso_existe(int pid) {
    if (pid <= 0) return false;
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                             static_cast<DWORD>(pid));
    if (!h) {
        DWORD e = ::GetLastError();
        if (e == ERROR_ACCESS_DENIED) return true;  // exists, but belongs to someone else
        if (e == ERROR_INVALID_PARAMETER) return false;
        return std::nullopt;
    }
    DWORD codigo = 0;
    bool vivo = ::GetExitCodeProcess(h, &codigo) && codigo == STILL_ACTIVE;
    // A process that ended with status 259 also reads STILL_ACTIVE; its handle is signalled.
    if (vivo) vivo = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    ::CloseHandle(h);
    return vivo;
}

std::string nombre_nodo() {
    // The DNS host name, as the network knows this PC.
    DWORD n = 0;
    ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &n);
    if (n == 0) return "";
    std::wstring nombre(n, L'\0');
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nombre.data(), &n)) return "";
    nombre.resize(n);
    return estrecho(nombre);
}

std::uint64_t direccion_mac() {
    // The adapter with the lowest name (its GUID) that has a real 48-bit address: the same
    // one at every start, whatever order the system lists them in and whether it is up.
    ULONG tam = 16 * 1024;
    std::unique_ptr<char[]> buf;
    ULONG r = ERROR_BUFFER_OVERFLOW;
    for (int intento = 0; intento < 4 && r == ERROR_BUFFER_OVERFLOW; ++intento) {
        buf = std::make_unique<char[]>(tam);
        r = ::GetAdaptersAddresses(AF_UNSPEC,
                                   GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST |
                                       GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                   nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()),
                                   &tam);
    }
    if (r != NO_ERROR) return 0;
    std::string mejor_nombre;
    std::uint64_t mejor = 0;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.get()); a; a = a->Next) {
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->IfType == IF_TYPE_TUNNEL) continue;
        if (a->PhysicalAddressLength != 6) continue;
        std::uint64_t mac = 0;
        for (int i = 0; i < 6; ++i) mac = (mac << 8) | a->PhysicalAddress[i];
        if (mac == 0) continue;
        std::string nombre = a->AdapterName ? a->AdapterName : "";
        if (mejor == 0 || nombre < mejor_nombre) {
            mejor = mac;
            mejor_nombre = nombre;
        }
    }
    return mejor;
}

std::string arquitectura() {
    // Named as PROCESSOR_ARCHITECTURE names it, for the machine rather than this process.
    SYSTEM_INFO si{};
    ::GetNativeSystemInfo(&si);
    switch (si.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return "AMD64";
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "x86";
        case PROCESSOR_ARCHITECTURE_ARM64:
            return "ARM64";
        case PROCESSOR_ARCHITECTURE_ARM:
            return "ARM";
        case PROCESSOR_ARCHITECTURE_IA64:
            return "IA64";
        default:
            return "";
    }
}

long desfase_local(std::int64_t epoca) {
    constexpr std::int64_t DESDE_1601 = 11'644'473'600;  // seconds from 1601-01-01 to 1970-01-01
    constexpr std::int64_t TICS = 10'000'000;            // FILETIME units per second
    ULARGE_INTEGER u{};
    u.QuadPart = static_cast<ULONGLONG>((epoca + DESDE_1601) * TICS);
    FILETIME ft{u.LowPart, u.HighPart};
    SYSTEMTIME utc{}, local{};
    if (!::FileTimeToSystemTime(&ft, &utc)) return 0;
    // The zone's rules of that year, where the system keeps them per year.
    TIME_ZONE_INFORMATION zona{};
    if (!::GetTimeZoneInformationForYear(utc.wYear, nullptr, &zona) &&
        ::GetTimeZoneInformation(&zona) == TIME_ZONE_ID_INVALID)
        return 0;
    FILETIME fl{};
    if (!::SystemTimeToTzSpecificLocalTime(&zona, &utc, &local) ||
        !::SystemTimeToFileTime(&local, &fl))
        return 0;
    ULARGE_INTEGER l{};
    l.LowPart = fl.dwLowDateTime;
    l.HighPart = fl.dwHighDateTime;
    return static_cast<long>(
        (static_cast<std::int64_t>(l.QuadPart) - static_cast<std::int64_t>(u.QuadPart)) / TICS);
}

bool reusar_direccion_al_escuchar() {
    return false;
}

void salir_ya(int estado) {
    std::fflush(nullptr);
    // TerminateProcess, not ExitProcess: no DLL is told to detach, so no static destructor of
    // the engine body runs while its threads are cut off.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(estado));
    ::ExitProcess(static_cast<UINT>(estado));
}

}  // namespace ondivox::plataforma
