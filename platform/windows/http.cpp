// HTTP client of the engine on WinHTTP, synchronous, one session per request.
#include "platform/http.h"

#include <winsock2.h>
// after winsock2.h
#include <windows.h>
// after windows.h
#include <winhttp.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/windows/unicode.h"

namespace ondivox::plataforma {

namespace {

using windows::ancho;
using windows::estrecho;

struct Manija {
    HINTERNET h = nullptr;
    explicit Manija(HINTERNET x) : h(x) {}
    ~Manija() {
        if (h) ::WinHttpCloseHandle(h);
    }
    Manija(const Manija&) = delete;
    Manija& operator=(const Manija&) = delete;
    explicit operator bool() const { return h != nullptr; }
};

// What the status callback saw of this request. Written by WinHTTP on the calling thread
// (synchronous mode), so it needs no lock.
struct Seguimiento {
    bool conectado = false;
};

void CALLBACK al_estado(HINTERNET, DWORD_PTR contexto, DWORD estado, LPVOID, DWORD) {
    if (estado == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER && contexto)
        reinterpret_cast<Seguimiento*>(contexto)->conectado = true;
}

[[noreturn]] void fallar(const Seguimiento& s, DWORD e) {
    std::string texto = windows::texto_error(e, ::GetModuleHandleW(L"winhttp.dll"));
    switch (e) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
            throw ErrorHttp(FalloHttp::sin_conexion, texto);
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:  // what Wine's WinHTTP reports for the same
        case ERROR_TIMEOUT:
            throw ErrorHttp(s.conectado ? FalloHttp::sin_respuesta : FalloHttp::sin_conexion,
                            texto);
        case ERROR_WINHTTP_CONNECTION_ERROR:
            throw ErrorHttp(s.conectado ? FalloHttp::otro : FalloHttp::sin_conexion, texto);
        default:
            throw ErrorHttp(FalloHttp::otro, texto);
    }
}

int milisegundos(double segundos) {
    double ms = std::ceil(segundos * 1000);
    return ms < 1 ? 1 : ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

bool es_local(const std::wstring& anfitrion) {
    return anfitrion == L"127.0.0.1" || anfitrion == L"localhost" || anfitrion == L"[::1]" ||
           anfitrion == L"::1";
}

Cabeceras leer_cabeceras(HINTERNET pet) {
    DWORD tam = 0;
    ::WinHttpQueryHeaders(pet, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                          nullptr, &tam, WINHTTP_NO_HEADER_INDEX);
    Cabeceras r;
    if (tam == 0) return r;
    std::wstring crudo(tam / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(pet, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                               crudo.data(), &tam, WINHTTP_NO_HEADER_INDEX))
        return r;
    crudo.resize(tam / sizeof(wchar_t));
    std::string texto = estrecho(crudo);
    size_t i = texto.find("\r\n");  // past the status line
    while (i != std::string::npos && i < texto.size()) {
        size_t inicio = i + 2;
        size_t fin = texto.find("\r\n", inicio);
        std::string linea =
            texto.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);
        i = fin;
        auto dos = linea.find(':');
        if (dos == std::string::npos || dos == 0) continue;
        std::string k = linea.substr(0, dos);
        std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        });
        std::string v = linea.substr(dos + 1);
        v.erase(0, v.find_first_not_of(" \t"));
        r.emplace_back(std::move(k), std::move(v));
    }
    return r;
}

std::uint64_t largo_declarado(const Cabeceras& c) {
    for (auto& [k, v] : c) {
        if (k != "content-length") continue;
        std::uint64_t n = 0;
        for (char d : v) {
            if (d < '0' || d > '9') return 0;
            n = n * 10 + static_cast<std::uint64_t>(d - '0');
        }
        return n;
    }
    return 0;
}

using Recibir = std::function<void(const char*, size_t)>;
using Avance = std::function<bool(std::uint64_t, std::uint64_t)>;

RespuestaHttp ejecutar(const PeticionHttp& p, const Recibir& recibir, const Avance* avance) {
    std::wstring url = ancho(p.url);
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &uc))
        throw ErrorHttp(FalloHttp::otro, "dirección no válida: " + p.url);
    std::wstring anfitrion(uc.lpszHostName, uc.dwHostNameLength);
    std::wstring objeto = std::wstring(uc.lpszUrlPath, uc.dwUrlPathLength) +
                          std::wstring(uc.lpszExtraInfo, uc.dwExtraInfoLength);
    if (objeto.empty() || objeto[0] != L'/') objeto.insert(objeto.begin(), L'/');
    bool segura = uc.nScheme == INTERNET_SCHEME_HTTPS;

    // Loopback never goes through a proxy; anything else takes the system's proxy settings.
    Manija sesion(::WinHttpOpen(
        nullptr,
        es_local(anfitrion) ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!sesion)
        sesion.h = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
    Seguimiento seg;
    if (!sesion) fallar(seg, ::GetLastError());
    int conexion_ms = milisegundos(p.espera_conexion),
        respuesta_ms = milisegundos(p.espera_respuesta);
    ::WinHttpSetTimeouts(sesion.h, conexion_ms, conexion_ms, respuesta_ms, respuesta_ms);
    // Waiting for the reply's headers has a limit of its own, 90 s unless told.
    DWORD cabeceras_ms = static_cast<DWORD>(respuesta_ms);
    ::WinHttpSetOption(sesion.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &cabeceras_ms,
                       sizeof cabeceras_ms);

    Manija conexion(::WinHttpConnect(sesion.h, anfitrion.c_str(), uc.nPort, 0));
    if (!conexion) fallar(seg, ::GetLastError());
    // The address comes encoded already: WinHTTP must not encode it again.
    DWORD banderas = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                     (segura ? WINHTTP_FLAG_SECURE : 0);
    std::wstring metodo = ancho(p.metodo);
    Manija pet(::WinHttpOpenRequest(conexion.h, metodo.c_str(), objeto.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, banderas));
    if (!pet) fallar(seg, ::GetLastError());

    DWORD apagar =
        WINHTTP_DISABLE_COOKIES | (p.seguir_redirecciones ? 0 : WINHTTP_DISABLE_REDIRECTS);
    ::WinHttpSetOption(pet.h, WINHTTP_OPTION_DISABLE_FEATURE, &apagar, sizeof apagar);
    if (p.seguir_redirecciones) {
        DWORD maximo = 10;
        ::WinHttpSetOption(pet.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &maximo,
                           sizeof maximo);
    }
    std::wstring cabeceras;
    for (auto& [k, v] : p.cabeceras) cabeceras += ancho(k) + L": " + ancho(v) + L"\r\n";
    if (!cabeceras.empty() &&
        !::WinHttpAddRequestHeaders(pet.h, cabeceras.c_str(), static_cast<DWORD>(cabeceras.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        fallar(seg, ::GetLastError());
    ::WinHttpSetStatusCallback(pet.h, al_estado, WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER, 0);

    auto largo = static_cast<DWORD>(p.cuerpo.size());
    void* datos = p.cuerpo.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(p.cuerpo.data());
    if (!::WinHttpSendRequest(pet.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, datos, largo, largo,
                              reinterpret_cast<DWORD_PTR>(&seg)) ||
        !::WinHttpReceiveResponse(pet.h, nullptr))
        fallar(seg, ::GetLastError());

    RespuestaHttp r;
    DWORD estado = 0, tam = sizeof estado;
    ::WinHttpQueryHeaders(pet.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &estado, &tam, WINHTTP_NO_HEADER_INDEX);
    r.estado = static_cast<int>(estado);
    r.cabeceras = leer_cabeceras(pet.h);
    std::uint64_t total = largo_declarado(r.cabeceras), escritos = 0;
    if (avance && *avance && !(*avance)(0, total))
        throw ErrorHttp(FalloHttp::otro, "descarga detenida");

    if (p.metodo != "HEAD") {
        std::string buf(64 * 1024, '\0');
        for (;;) {
            DWORD n = 0;
            if (!::WinHttpReadData(pet.h, buf.data(), static_cast<DWORD>(buf.size()), &n))
                fallar(seg, ::GetLastError());
            if (n == 0) break;
            if (recibir) {
                recibir(buf.data(), n);
            } else {
                r.cuerpo.append(buf.data(), n);
            }
            escritos += n;
            if (avance && *avance && !(*avance)(escritos, total))
                throw ErrorHttp(FalloHttp::otro, "descarga detenida");
        }
    }
    return r;
}

}  // namespace

RespuestaHttp http_pedir(const PeticionHttp& p) {
    return ejecutar(p, {}, nullptr);
}

RespuestaHttp http_descargar(const PeticionHttp& p, const std::filesystem::path& destino,
                             const Avance& avance) {
    std::ofstream f(destino, std::ios::binary | std::ios::trunc);
    if (!f) throw ErrorHttp(FalloHttp::otro, "no se puede escribir " + destino.string());
    auto escribir = [&f](const char* d, size_t n) {
        f.write(d, static_cast<std::streamsize>(n));
        if (!f) throw ErrorHttp(FalloHttp::otro, "no se pudo escribir la descarga");
    };
    return ejecutar(p, escribir, &avance);
}

}  // namespace ondivox::plataforma
