// HTTP client of the engine on WinHTTP, synchronous, one session per request; redirections
// and the addresses taken follow the rules shared with Linux.
#include "platform/http.h"

#include <winsock2.h>
// after winsock2.h
#include <windows.h>
// after windows.h
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>

#include "platform/direccion_http.h"
#include "platform/windows/unicode.h"

namespace ondivox::plataforma {

namespace {

using windows::ancho;
using windows::estrecho;

// Sole owner of a WinHTTP handle, closed on leaving the scope, also when an exception passes.
// Copying is deleted because two owners would close the same handle twice.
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
    // Stays false until a connection is made, so fallar can tell a failure to reach the server
    // from one that came afterwards.
    bool conectado = false;
};

// The context is the address of tramo's Seguimiento, handed over in WinHttpSendRequest; a
// notification with a zero context is ignored.
void CALLBACK al_estado(HINTERNET, DWORD_PTR contexto, DWORD estado, LPVOID, DWORD) {
    if (estado == WINHTTP_CALLBACK_STATUS_CONNECTED_TO_SERVER && contexto)
        reinterpret_cast<Seguimiento*>(contexto)->conectado = true;
}

// Turns a WinHTTP error code into the ErrorHttp that callers sort by FalloHttp. The text is looked
// up in winhttp.dll, since the system's own message table lacks the WinHTTP codes.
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
        // The same timeout code can come from either phase: before the connection it counts as
        // sin_conexion, after it as sin_respuesta.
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

// Rounds up and keeps the result between 1 and 0x7FFFFFFF: 1.2345 s gives 1235 ms, and 0 s gives 1
// ms. The lower bound matters because WinHTTP takes a timeout of 0 as waiting forever.
int milisegundos(double segundos) {
    double ms = std::ceil(segundos * 1000);
    return ms < 1 ? 1 : ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

bool es_local(const std::wstring& anfitrion) {
    return anfitrion == L"localhost" || anfitrion == L"::1" || anfitrion.rfind(L"127.", 0) == 0;
}

// Returns the reply's headers in the order received, repeated names included, with names in lower
// case so that lookups can compare them exactly. A failed query gives an empty list, not an error.
Cabeceras leer_cabeceras(HINTERNET pet) {
    // The first query has no buffer and fails on purpose, leaving in tam the size needed, in bytes
    // rather than characters.
    DWORD tam = 0;
    ::WinHttpQueryHeaders(pet, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                          nullptr, &tam, WINHTTP_NO_HEADER_INDEX);
    Cabeceras r;
    if (tam == 0) return r;
    std::wstring crudo(tam / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(pet, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                               crudo.data(), &tam, WINHTTP_NO_HEADER_INDEX))
        return r;
    // After a successful query tam no longer counts the terminating null, so this trims the spare
    // characters.
    crudo.resize(tam / sizeof(wchar_t));
    std::string texto = estrecho(crudo);
    size_t i = texto.find("\r\n");  // past the status line
    // At the top of each turn i points at the line break before the next line. The block's last
    // break yields an empty line, which has no colon and is skipped.
    while (i != std::string::npos && i < texto.size()) {
        size_t inicio = i + 2;
        size_t fin = texto.find("\r\n", inicio);
        std::string linea =
            texto.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);
        // Advance before the checks below, or their continue would read the same line forever.
        i = fin;
        auto dos = linea.find(':');
        if (dos == std::string::npos || dos == 0) continue;
        std::string k = linea.substr(0, dos);
        std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        });
        std::string v = linea.substr(dos + 1);
        // For a value made only of blanks the search gives npos, and erase then clears it whole.
        v.erase(0, v.find_first_not_of(" \t"));
        r.emplace_back(std::move(k), std::move(v));
    }
    return r;
}

// Zero stands for an unknown length: no such header, an empty value, or any character that is not
// a digit. The first content-length found decides. "120" is built up as 1, 12, 120.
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
using Reloj = std::chrono::steady_clock;

[[noreturn]] void demasiado(std::uint64_t limite) {
    throw ErrorHttp(FalloHttp::otro,
                    "la respuesta pasa del límite de " + std::to_string(limite) + " bytes");
}

// Makes one request to one address, without following redirections itself. With an empty recibir
// the body is gathered in the result, under the overall deadline and limite_cuerpo; with a
// receiver the pieces go to it as they come, and neither applies. Failures leave as ErrorHttp, and
// the Manija objects then close what was open. The status code is not judged here, so an error
// reply returns normally.
RespuestaHttp tramo(const PeticionHttp& p, const DireccionHttp& d,
                    const std::function<bool(const RespuestaHttp&)>& sigue, const Recibir& recibir,
                    const Avance* avance) {
    std::wstring anfitrion = ancho(d.anfitrion);
    std::wstring objeto = ancho(d.objeto);
    bool descarga = static_cast<bool>(recibir);

    // Loopback never goes through a proxy; anything else takes the system's proxy settings.
    Manija sesion(::WinHttpOpen(
        nullptr,
        es_local(anfitrion) ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    // Where the first access type is refused, a second attempt uses the default proxy
    // configuration; the request fails only if both do.
    if (!sesion)
        sesion.h = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
    // Must be declared before pet: locals are destroyed in reverse order, so the request that
    // holds its address is closed first.
    Seguimiento seg;
    if (!sesion) fallar(seg, ::GetLastError());
    // The connection limit covers both resolving the name and connecting; the reply limit covers
    // each send and each receive.
    int conexion_ms = milisegundos(p.espera_conexion),
        respuesta_ms = milisegundos(p.espera_respuesta);
    ::WinHttpSetTimeouts(sesion.h, conexion_ms, conexion_ms, respuesta_ms, respuesta_ms);
    // Waiting for the reply's headers has a limit of its own, 90 s unless told.
    DWORD cabeceras_ms = static_cast<DWORD>(respuesta_ms);
    ::WinHttpSetOption(sesion.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &cabeceras_ms,
                       sizeof cabeceras_ms);

    // No network traffic yet: this records host and port, and the connection is made when the
    // request is sent.
    Manija conexion(::WinHttpConnect(sesion.h, anfitrion.c_str(), d.puerto, 0));
    if (!conexion) fallar(seg, ::GetLastError());
    // The address comes encoded already: WinHTTP must not encode it again.
    DWORD banderas = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                     (d.segura ? WINHTTP_FLAG_SECURE : 0);
    std::wstring metodo = ancho(p.metodo);
    Manija pet(::WinHttpOpenRequest(conexion.h, metodo.c_str(), objeto.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, banderas));
    if (!pet) fallar(seg, ::GetLastError());

    // Redirections are followed by the shared rules, which check where they lead.
    DWORD apagar = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
    ::WinHttpSetOption(pet.h, WINHTTP_OPTION_DISABLE_FEATURE, &apagar, sizeof apagar);
    std::wstring cabeceras;
    for (auto& [k, v] : p.cabeceras) {
        // The headers are joined into one text, so a line break inside a value would start another
        // header: "a\r\nX: b" would become two lines. Such input is refused before anything is
        // sent.
        if (k.empty() || k.find_first_of(":\r\n \t") != std::string::npos ||
            v.find_first_of("\r\n") != std::string::npos)
            throw ErrorHttp(FalloHttp::otro, "cabecera no válida: " + k);
        cabeceras += ancho(k) + L": " + ancho(v) + L"\r\n";
    }
    if (!cabeceras.empty() &&
        !::WinHttpAddRequestHeaders(pet.h, cabeceras.c_str(), static_cast<DWORD>(cabeceras.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        fallar(seg, ::GetLastError());
    ::WinHttpSetStatusCallback(pet.h, al_estado, WINHTTP_CALLBACK_FLAG_CONNECT_TO_SERVER, 0);

    auto largo = static_cast<DWORD>(p.cuerpo.size());
    // The const_cast only satisfies the API's signature; WinHTTP reads the body and does not
    // change it.
    void* datos = p.cuerpo.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(p.cuerpo.data());
    if (!::WinHttpSendRequest(pet.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, datos, largo, largo,
                              reinterpret_cast<DWORD_PTR>(&seg)))
        fallar(seg, ::GetLastError());
    // A request's whole reply must be in by then; WinHTTP itself only limits each wait.
    auto limite = Reloj::now() + std::chrono::milliseconds(respuesta_ms);
    // Called before each wait for body data. It shrinks the receive timeout to what is left: with
    // a limit of 90000 ms and 60000 gone, the next wait may last 30000. Less than a whole
    // millisecond counts as expired, so 0 is never set as a timeout.
    auto a_tiempo = [&] {
        if (descarga) return;
        auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now());
        if (queda.count() <= 0)
            throw ErrorHttp(FalloHttp::sin_respuesta, d.autoridad(true) + " no respondió a tiempo");
        DWORD ms = static_cast<DWORD>(queda.count());
        ::WinHttpSetOption(pet.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
    };
    if (!::WinHttpReceiveResponse(pet.h, nullptr)) fallar(seg, ::GetLastError());

    RespuestaHttp r;
    DWORD estado = 0, tam = sizeof estado;
    ::WinHttpQueryHeaders(pet.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &estado, &tam, WINHTTP_NO_HEADER_INDEX);
    r.estado = static_cast<int>(estado);
    r.cabeceras = leer_cabeceras(pet.h);
    // When sigue claims the reply, as for a redirection, return before touching the body, so that
    // none of it reaches the receiver or the progress callback.
    if (sigue && sigue(r)) return r;
    std::uint64_t total = largo_declarado(r.cabeceras), escritos = 0;
    // Zero means no limit, which is what downloads get. The declared length allows refusing early,
    // but it may be missing or wrong, so the loop below also counts the bytes.
    std::uint64_t tope = descarga ? 0 : p.limite_cuerpo;
    if (tope && total > tope) demasiado(tope);
    // First notice, before any byte, with total 0 if the length is unknown. Returning false here
    // or later ends the request with an exception.
    if (avance && *avance && !(*avance)(0, total))
        throw ErrorHttp(FalloHttp::otro, "descarga detenida");

    if (p.metodo != "HEAD") {
        std::string buf(64 * 1024, '\0');
        for (;;) {
            // Reading waits for a full buffer; asking what is there first returns as soon
            // as anything came, so the time limit is checked between the bytes.
            a_tiempo();
            DWORD hay = 0;
            if (!::WinHttpQueryDataAvailable(pet.h, &hay)) fallar(seg, ::GetLastError());
            if (hay == 0) break;
            DWORD n = 0;
            // Takes at most one buffer per turn: with 100000 bytes waiting, it reads up to 65536
            // and leaves the rest for the next turns.
            if (!::WinHttpReadData(pet.h, buf.data(), std::min(hay, static_cast<DWORD>(buf.size())),
                                   &n))
                fallar(seg, ::GetLastError());
            if (n == 0) break;
            escritos += n;
            // Checked before the bytes are stored, so the body never grows past the limit. With a
            // limit of 1000, a body of exactly 1000 passes and 1001 throws.
            if (tope && escritos > tope) demasiado(tope);
            if (recibir) {
                recibir(buf.data(), n);
            } else {
                r.cuerpo.append(buf.data(), n);
            }
            if (avance && *avance && !(*avance)(escritos, total))
                throw ErrorHttp(FalloHttp::otro, "descarga detenida");
        }
    }
    return r;
}

// The destination of a download; every write and the close are checked, and a half file
// is removed.
class ArchivoDescarga {
  public:
    // Empties a file that already exists. If opening fails the constructor throws, so the
    // destructor does not run and nothing is removed.
    explicit ArchivoDescarga(const std::filesystem::path& ruta)
        : ruta_(ruta), f_(ruta, std::ios::binary | std::ios::trunc) {
        if (!f_) throw ErrorHttp(FalloHttp::otro, "no se puede escribir " + ruta.string());
    }
    // Without a successful terminar the file is closed first, because Windows will not delete it
    // while this stream has it open. Only a regular file is removed, and the error_code overloads
    // keep failures from throwing out of a destructor.
    ~ArchivoDescarga() {
        if (terminado_) return;
        f_.close();
        std::error_code ec;
        if (std::filesystem::is_regular_file(ruta_, ec)) std::filesystem::remove(ruta_, ec);
    }
    ArchivoDescarga(const ArchivoDescarga&) = delete;
    ArchivoDescarga& operator=(const ArchivoDescarga&) = delete;

    void escribir(const char* d, size_t n) {
        f_.write(d, static_cast<std::streamsize>(n));
        if (!f_) fallar();
    }
    // The stream buffers, so a full disk may show only when closing flushes the last bytes. The
    // mark is set after that check; a failed close therefore still gets the file removed.
    void terminar() {
        f_.close();
        if (!f_) fallar();
        terminado_ = true;
    }

  private:
    std::filesystem::path ruta_;
    std::ofstream f_;
    bool terminado_ = false;

    [[noreturn]] void fallar() {
        throw ErrorHttp(FalloHttp::otro, "no se pudo escribir la descarga en " + ruta_.string());
    }
};

}  // namespace

RespuestaHttp http_pedir(const PeticionHttp& p) {
    return pedir_con_redirecciones(p, [](const PeticionHttp& actual, const DireccionHttp& d,
                                         const std::function<bool(const RespuestaHttp&)>& sigue) {
        return tramo(actual, d, sigue, {}, nullptr);
    });
}

// The destination is opened, and emptied, before the request starts, so a failed download also
// loses what was there before.
RespuestaHttp http_descargar(const PeticionHttp& p, const std::filesystem::path& destino,
                             const Avance& avance) {
    ArchivoDescarga archivo(destino);
    Recibir escribir = [&archivo](const char* d, size_t n) { archivo.escribir(d, n); };
    RespuestaHttp r =
        pedir_con_redirecciones(p, [&](const PeticionHttp& actual, const DireccionHttp& d,
                                       const std::function<bool(const RespuestaHttp&)>& sigue) {
            return tramo(actual, d, sigue, escribir, &avance);
        });
    // Reached only when no exception came; otherwise archivo's destructor discards the partial
    // file.
    archivo.terminar();
    return r;
}

// Hands the body to the caller piece by piece. An empty recibir would make tramo gather it in the
// result instead, with the deadline and size limit of an ordinary request.
RespuestaHttp http_recibir(const PeticionHttp& p, const Recibir& recibir, const Avance& avance) {
    return pedir_con_redirecciones(p, [&](const PeticionHttp& actual, const DireccionHttp& d,
                                          const std::function<bool(const RespuestaHttp&)>& sigue) {
        return tramo(actual, d, sigue, recibir, &avance);
    });
}

}  // namespace ondivox::plataforma
