// HTTP client of the engine on Linux: Boost.Beast over Asio, TLS by OpenSSL. One connection
// per request, run on its own I/O context in the calling thread.
#include "platform/http.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/direccion_http.h"
#include "platform/linux/lectura_http.h"

namespace ondivox::plataforma {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;

// No clean-up of OpenSSL at exit: the engine ends by an immediate exit, and a test program
// ends while detached workers may still be in a request, whose state the clean-up would free
// under them.
[[maybe_unused]] const bool OPENSSL_SIN_LIMPIEZA =
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 0;
using tcp = asio::ip::tcp;
using Reloj = std::chrono::steady_clock;

// Keeps a wait between one millisecond and one day: 0 or a negative value is nearly immediate and
// not endless, and a huge one cannot overflow the clock's integer type.
Reloj::duration duracion(double segundos) {
    double s = segundos < 0.001 ? 0.001 : segundos > 86400 ? 86400 : segundos;
    return std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(s));
}

// Runs one asynchronous operation of this request's I/O context to its end.
template <class Iniciar>
beast::error_code correr(asio::io_context& io, Iniciar&& iniciar) {
    // The completion handler overwrites this value; it remains only if the operation never
    // completed.
    beast::error_code resultado = asio::error::would_block;
    iniciar([&resultado](beast::error_code ec, auto&&...) { resultado = ec; });
    // A context that ran out of work stays stopped, and run() would return at once on the second
    // operation without this.
    io.restart();
    io.run();
    return resultado;
}

// An empty variable counts as unset, so an empty https_proxy still lets HTTPS_PROXY apply.
std::optional<std::string> entorno(const char* nombre) {
    const char* v = std::getenv(nombre);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// Decided from the text alone, without resolving the name.
bool es_local(const std::string& anfitrion) {
    return anfitrion == "localhost" || anfitrion == "::1" || anfitrion.rfind("127.", 0) == 0;
}

// no_proxy: "*", or host names and domains separated by commas; a domain also covers its
// sub-domains, with or without a leading dot; a port after the name is ignored.
bool sin_proxy(const std::string& anfitrion) {
    auto lista = entorno("no_proxy");
    if (!lista) lista = entorno("NO_PROXY");
    if (!lista) return false;
    size_t i = 0;
    while (i <= lista->size()) {
        size_t fin = lista->find(',', i);
        if (fin == std::string::npos) fin = lista->size();
        std::string e = lista->substr(i, fin - i);
        i = fin + 1;
        // For an entry of blanks only, the first erase empties it, and in the second npos + 1
        // wraps round to 0, which is harmless on an empty string.
        e.erase(0, e.find_first_not_of(" \t"));
        e.erase(e.find_last_not_of(" \t") + 1);
        if (e == "*") return true;
        // Only a single colon marks a port: "example.org:8080" loses it, while an IPv6 address,
        // with several colons, is left whole.
        if (!e.empty() && e[0] != '[' && e.find(':') != std::string::npos &&
            e.find(':') == e.rfind(':'))
            e.erase(e.find(':'));
        if (!e.empty() && e[0] == '.') e.erase(0, 1);
        for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (e.empty()) continue;
        if (anfitrion == e) return true;
        // The character before the suffix must be a dot: "example.org" covers "api.example.org"
        // but not "badexample.org".
        if (anfitrion.size() > e.size() &&
            anfitrion.compare(anfitrion.size() - e.size(), e.size(), e) == 0 &&
            anfitrion[anfitrion.size() - e.size() - 1] == '.')
            return true;
    }
    return false;
}

// Takes three bytes at a time as a 24-bit number and writes it as four 6-bit digits, with "="
// where input is missing: "Ma" gives 0x4D6100, digits 19, 22 and 4, so "TWE=".
std::string base64(std::string_view t) {
    static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    for (size_t i = 0; i < t.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(t[i]) << 16;
        if (i + 1 < t.size()) n |= static_cast<unsigned char>(t[i + 1]) << 8;
        if (i + 2 < t.size()) n |= static_cast<unsigned char>(t[i + 2]);
        r += a[(n >> 18) & 63];
        r += a[(n >> 12) & 63];
        r += i + 1 < t.size() ? a[(n >> 6) & 63] : '=';
        r += i + 2 < t.size() ? a[n & 63] : '=';
    }
    return r;
}

// Undoes percent-encoding: "p%40q" becomes "p@q". A "%" not followed by two hexadecimal digits is
// kept as it stands, which also keeps stoi from throwing.
std::string decodificar(std::string_view t) {
    std::string r;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' && i + 2 < t.size() &&
            std::isxdigit(static_cast<unsigned char>(t[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(t[i + 2]))) {
            r += static_cast<char>(std::stoi(std::string(t.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            r += t[i];
        }
    }
    return r;
}

struct Proxy {
    DireccionHttp donde;
    std::string autorizacion;  // the Proxy-Authorization value, or ""
};

// The proxy of the environment for this address. http_proxy only in lower case: a CGI
// program gets HTTP_PROXY from a request's "Proxy:" header.
std::optional<Proxy> proxy_para(const DireccionHttp& d) {
    if (es_local(d.anfitrion)) return std::nullopt;
    auto valor = d.segura ? entorno("https_proxy") : entorno("http_proxy");
    if (!valor && d.segura) valor = entorno("HTTPS_PROXY");
    if (!valor || sin_proxy(d.anfitrion)) return std::nullopt;
    std::string texto = *valor;
    // A bare "host:3128" is accepted as an http proxy.
    if (texto.find("://") == std::string::npos) texto = "http://" + texto;
    if (texto.rfind("http://", 0) != 0 && texto.rfind("HTTP://", 0) != 0)
        throw ErrorHttp(FalloHttp::otro, "solo se admiten proxies http: " + *valor);
    Proxy p;
    size_t inicio = 7, fin = texto.find_first_of("/?#", inicio);
    std::string autoridad = texto.substr(inicio, fin == std::string::npos ? fin : fin - inicio);
    // The last "@" separates the credentials, so a password with an unencoded one still works:
    // "u:p@q@host:3128" gives "u:p@q" and "host:3128".
    size_t arroba = autoridad.rfind('@');
    if (arroba != std::string::npos) {
        p.autorizacion = "Basic " + base64(decodificar(autoridad.substr(0, arroba)));
        // The address is rebuilt without the credentials, which then travel only in the header.
        texto = "http://" + autoridad.substr(arroba + 1);
    }
    p.donde = analizar_direccion(texto);
    return p;
}

// Where the system keeps its trusted certificates. SSL_CERT_FILE and SSL_CERT_DIR point
// elsewhere, as in every OpenSSL program. Otherwise the hashed folder is looked up on demand
// rather than the whole bundle read into memory for every request.
void confiar_en_el_sistema(ssl::context& ctx) {
    SSL_CTX* c = ctx.native_handle();
    // OpenSSL reads both variables itself when it sets its default paths.
    if (entorno("SSL_CERT_FILE") || entorno("SSL_CERT_DIR")) {
        SSL_CTX_set_default_verify_paths(c);
        return;
    }
    struct stat st {};
    const char* carpeta = X509_get_default_cert_dir();
    if (::stat(carpeta, &st) == 0 && S_ISDIR(st.st_mode)) {
        SSL_CTX_load_verify_locations(c, nullptr, carpeta);
    } else {
        SSL_CTX_set_default_verify_paths(c);
    }
}

// Only parses the text; no name is looked up. cifrar() uses it to choose how the certificate is
// matched.
bool es_ip(const std::string& anfitrion) {
    beast::error_code ec;
    asio::ip::make_address(anfitrion, ec);
    return !ec;
}

// One request over one connection, meant for a single call of hacer(): connect, open a tunnel if
// needed, encrypt, then send and read. It keeps references to the request and the address, which
// must outlive it.
class Intercambio {
  public:
    Intercambio(const PeticionHttp& p, const DireccionHttp& d, bool descarga)
        : p_(p), d_(d), descarga_(descarga) {}

    // An https request through a proxy is encrypted to the destination inside a tunnel, so pedir()
    // gets no proxy and the proxy's credentials stay out of the inner request. A plain http
    // request is handed to the proxy itself, which needs them.
    RespuestaHttp hacer(const std::function<bool(const RespuestaHttp&)>& sigue,
                        const Receptor& recibir) {
        auto proxy = proxy_para(d_);
        conectar(proxy ? proxy->donde : d_);
        if (d_.segura) {
            if (proxy) abrir_tunel(*proxy);
            cifrar();
            return pedir(*tls_, nullptr, sigue, recibir);
        }
        return pedir(tcp_, proxy ? &*proxy : nullptr, sigue, recibir);
    }

  private:
    const PeticionHttp& p_;
    const DireccionHttp& d_;
    bool descarga_;
    asio::io_context io_;
    // The I/O context is declared before the streams so that it is destroyed after them.
    beast::tcp_stream tcp_{io_};
    std::optional<ssl::context> ctx_;
    // Built from tcp_ by moving it; after cifrar() the connection lives here and tcp_ must not be
    // used.
    std::optional<beast::ssl_stream<beast::tcp_stream>> tls_;
    // Counted from construction, one instant for all the steps of connecting, so a slow proxy
    // leaves less time for TLS. It reads p_, which has to be declared earlier.
    Reloj::time_point limite_conexion_ = Reloj::now() + duracion(p_.espera_conexion);

    [[noreturn]] void sin_conexion(const std::string& texto) {
        throw ErrorHttp(FalloHttp::sin_conexion, texto);
    }

    void conectar(const DireccionHttp& a) {
        tcp::resolver resolutor(io_);
        beast::error_code ec;
        auto destinos = resolutor.resolve(a.anfitrion, std::to_string(a.puerto), ec);
        if (ec) sin_conexion("no se encontró " + a.anfitrion + ": " + ec.message());
        // This expiry also governs the tunnel and the TLS handshake, since nothing sets another
        // before pedir().
        tcp_.expires_at(limite_conexion_);
        // Tries the resolved addresses in turn until one accepts.
        ec = correr(io_, [&](auto h) { tcp_.async_connect(destinos, std::move(h)); });
        if (ec == beast::error::timeout)
            sin_conexion("tiempo agotado al conectar con " + a.autoridad(true));
        if (ec) sin_conexion("no se pudo conectar con " + a.autoridad(true) + ": " + ec.message());
    }

    // CONNECT through the proxy: the tunnel counts as part of connecting.
    void abrir_tunel(const Proxy& proxy) {
        // The port is written even when it is the scheme's own, because CONNECT needs it:
        // "example.org:443".
        std::string destino = d_.autoridad(true);
        http::request<http::empty_body> pet{http::verb::connect, destino, 11};
        pet.set(http::field::host, destino);
        if (!proxy.autorizacion.empty())
            pet.set(http::field::proxy_authorization, proxy.autorizacion);
        auto ec = correr(io_, [&](auto h) { http::async_write(tcp_, pet, std::move(h)); });
        beast::flat_buffer buf;
        http::response_parser<http::empty_body> res;
        // A successful CONNECT has no body; without this the parser could wait for one that the
        // headers seem to announce.
        res.skip(true);
        // If sending failed, the read is skipped and the checks below report that first error.
        if (!ec)
            ec =
                correr(io_, [&](auto h) { http::async_read_header(tcp_, buf, res, std::move(h)); });
        if (ec == beast::error::timeout) sin_conexion("el proxy no abrió el túnel a tiempo");
        if (ec) sin_conexion("el proxy no abrió el túnel: " + ec.message());
        // Any status from 200 to 299 opens the tunnel; a 407, for example, gives 4 and is reported
        // with its number.
        if (res.get().result_int() / 100 != 2)
            sin_conexion("el proxy no abrió el túnel a " + destino + ": " +
                         std::to_string(res.get().result_int()));
    }

    void cifrar() {
        ctx_.emplace(ssl::context::tls_client);
        SSL_CTX_set_min_proto_version(ctx_->native_handle(), TLS1_2_VERSION);
        confiar_en_el_sistema(*ctx_);
        ctx_->set_verify_mode(ssl::verify_peer);
        // The names and checks below are set on the SSL object made here and must be in place
        // before the handshake.
        tls_.emplace(std::move(tcp_), *ctx_);
        SSL* s = tls_->native_handle();
        if (es_ip(d_.anfitrion)) {
            // An address must match an IP entry of the certificate. No server name is sent, as
            // that TLS extension carries host names only.
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s), d_.anfitrion.c_str());
        } else {
            SSL_set_tlsext_host_name(s, d_.anfitrion.c_str());
            // "*.example.org" is accepted in a certificate, but not a partial wildcard such as
            // "w*.example.org".
            SSL_set_hostflags(s, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            // Without the expected name, a valid certificate issued for any other host would pass
            // the verification.
            SSL_set1_host(s, d_.anfitrion.c_str());
        }
        auto ec = correr(
            io_, [&](auto h) { tls_->async_handshake(ssl::stream_base::client, std::move(h)); });
        if (ec == beast::error::timeout) sin_conexion("tiempo agotado en TLS con " + d_.anfitrion);
        if (ec) {
            // The verification result tells the actual cause, such as an expired certificate,
            // where the handshake error is generic.
            long v = SSL_get_verify_result(s);
            std::string porque = v != X509_V_OK ? X509_verify_cert_error_string(v) : ec.message();
            sin_conexion("TLS con " + d_.anfitrion + ": " + porque);
        }
    }

    // Serves both the plain and the encrypted stream; the time limits are set on the TCP layer
    // underneath, which both have.
    template <class Flujo>
    RespuestaHttp pedir(Flujo& flujo, const Proxy* proxy,
                        const std::function<bool(const RespuestaHttp&)>& sigue,
                        const Receptor& recibir) {
        auto& capa = beast::get_lowest_layer(flujo);
        // The limit of a plain request is computed once, here, so every read is measured against
        // the same instant. A download instead starts its wait again at each step, so only silence
        // ends it.
        auto plazo = [&, limite = Reloj::now() + duracion(p_.espera_respuesta)] {
            if (descarga_) {
                capa.expires_after(duracion(p_.espera_respuesta));
            } else {
                capa.expires_at(limite);
            }
        };
        http::request<http::string_body> pet = peticion(proxy);
        // Replaces the connection's expiry, which would otherwise still apply to sending the
        // request.
        plazo();
        auto ec = correr(io_, [&](auto h) { http::async_write(flujo, pet, std::move(h)); });
        if (ec) fallo_de_lectura(ec);
        // The reader has to know about HEAD because such a reply can declare a length and carry no
        // body. A limit of 0 means none.
        LecturaHttp lectura(p_.metodo == "HEAD", descarga_ ? 0 : p_.limite_cuerpo);
        auto leer = [&](auto& analizador) {
            plazo();
            auto e = correr(io_, [&](auto h) {
                http::async_read_some(flujo, lectura.buffer(), analizador, std::move(h));
            });
            // A TLS peer that ends a body delimited by the close without a close_notify.
            if (e == ssl::error::stream_truncated) {
                // Telling the parser that the input ended completes a body delimited by the close.
                // One with a declared length that fell short still becomes an error in `e`.
                if (analizador.got_some()) {
                    analizador.put_eof(e);
                } else {
                    e = http::error::end_of_stream;
                }
            }
            // need_buffer only says that the space given for the body is full; the reader can
            // empty it and go on.
            if (e && e != http::error::need_buffer) fallo_de_lectura(e);
        };
        return lectura.leer(leer, sigue, recibir);
    }

    http::request<http::string_body> peticion(const Proxy* proxy) {
        // A blank or line break in the method would alter the request line. Where char is signed,
        // bytes above 0x7F are negative and fail the first comparison.
        for (char c : p_.metodo)
            if (c <= ' ' || c >= 0x7F || c == ':' || c == '/')
                throw ErrorHttp(FalloHttp::otro, "método no válido: " + p_.metodo);
        http::request<http::string_body> pet;
        pet.version(11);
        pet.method_string(p_.metodo);
        // A proxy needs the whole address to know where to go; the server itself gets only the
        // path and query.
        pet.target(proxy ? d_.texto() : d_.objeto);
        pet.set(http::field::host, d_.autoridad());
        for (auto& [k, v] : p_.cabeceras) {
            // A line break inside a name or value would start another header, so the request is
            // refused before anything is written to the server.
            if (k.empty() || k.find_first_of(":\r\n \t") != std::string::npos ||
                v.find_first_of("\r\n") != std::string::npos)
                throw ErrorHttp(FalloHttp::otro, "cabecera no válida: " + k);
            // The caller's Host replaces the one set above, while other names are inserted and may
            // repeat.
            if (beast::iequals(k, "host")) {
                pet.set(http::field::host, v);
            } else {
                pet.insert(k, v);
            }
        }
        // This and the Connection header are set after the caller's own and replace any of the
        // same name.
        if (proxy && !proxy->autorizacion.empty())
            pet.set(http::field::proxy_authorization, proxy->autorizacion);
        // Each exchange has its own connection, so the server is told to close it after the reply.
        pet.set(http::field::connection, "close");
        // These three methods send "Content-Length: 0" even with an empty body, as servers may
        // refuse them without a length; a GET without a body sends none.
        if (!p_.cuerpo.empty() || p_.metodo == "POST" || p_.metodo == "PUT" ||
            p_.metodo == "PATCH") {
            pet.body() = p_.cuerpo;
            pet.content_length(p_.cuerpo.size());
        }
        return pet;
    }

    // Also used when sending the request fails, so a time-out there is sin_respuesta: the
    // connection had already been made.
    [[noreturn]] void fallo_de_lectura(const beast::error_code& ec) {
        if (ec == beast::error::timeout)
            throw ErrorHttp(FalloHttp::sin_respuesta,
                            d_.autoridad(true) + " no respondió a tiempo");
        throw ErrorHttp(FalloHttp::otro,
                        "la respuesta de " + d_.autoridad(true) + " falló: " + ec.message());
    }
};

// The destination of a download, written unbuffered so that every failed write is seen.
class ArchivoDescarga {
  public:
    // If opening fails the constructor throws and the destructor does not run, so a file that
    // could not be opened is not deleted.
    explicit ArchivoDescarga(const std::filesystem::path& ruta) : ruta_(ruta) {
        fd_ = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0)
            throw ErrorHttp(FalloHttp::otro,
                            "no se puede escribir " + ruta.string() + ": " + std::strerror(errno));
        struct stat st {};
        regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    }
    ~ArchivoDescarga() {
        if (fd_ >= 0) ::close(fd_);
        // Never a half file; and never a device or pipe that was named as the destination.
        if (!terminado_ && regular_) ::unlink(ruta_.c_str());
    }
    ArchivoDescarga(const ArchivoDescarga&) = delete;
    ArchivoDescarga& operator=(const ArchivoDescarga&) = delete;

    // A write may take only part of the data, so it repeats from where it stopped; one interrupted
    // by a signal is simply tried again.
    void escribir(const char* d, size_t n) {
        while (n > 0) {
            ssize_t w = ::write(fd_, d, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) fallar();
            d += w;
            n -= static_cast<size_t>(w);
        }
    }

    // Must be called once all is written; without it the destructor treats the download as failed.
    void terminar() {
        int fd = fd_;
        // Cleared before closing so that, if close() reports an error, the destructor does not
        // close the same number again, but still deletes the file.
        fd_ = -1;
        if (::close(fd) != 0) fallar();
        terminado_ = true;
    }

  private:
    std::filesystem::path ruta_;
    int fd_ = -1;
    bool regular_ = false;
    bool terminado_ = false;

    [[noreturn]] void fallar() {
        throw ErrorHttp(FalloHttp::otro, "no se pudo escribir la descarga en " + ruta_.string() +
                                             ": " + std::strerror(errno));
    }
};

}  // namespace

RespuestaHttp http_pedir(const PeticionHttp& p) {
    return pedir_con_redirecciones(p, [](const PeticionHttp& actual, const DireccionHttp& d,
                                         const std::function<bool(const RespuestaHttp&)>& sigue) {
        // The empty receiver leaves the body to be collected in the reply.
        return Intercambio(actual, d, false).hacer(sigue, {});
    });
}

RespuestaHttp http_descargar(const PeticionHttp& p, const std::filesystem::path& destino,
                             const std::function<bool(std::uint64_t, std::uint64_t)>& avance) {
    // Opened before connecting, so a destination that cannot be written fails with nothing sent.
    // One file serves the whole chain of redirections, whose intermediate bodies are not read.
    ArchivoDescarga archivo(destino);
    Receptor recibir;
    recibir.datos = [&archivo](const char* d, size_t n) { archivo.escribir(d, n); };
    recibir.avance = avance;
    RespuestaHttp r =
        pedir_con_redirecciones(p, [&](const PeticionHttp& actual, const DireccionHttp& d,
                                       const std::function<bool(const RespuestaHttp&)>& sigue) {
            return Intercambio(actual, d, true).hacer(sigue, recibir);
        });
    // Reached only when nothing has thrown; any exception before it leaves the file unfinished, to
    // be removed by its destructor.
    archivo.terminar();
    return r;
}

RespuestaHttp http_recibir(const PeticionHttp& p,
                           const std::function<void(const char*, std::size_t)>& recibir,
                           const std::function<bool(std::uint64_t, std::uint64_t)>& avance) {
    Receptor r;
    r.datos = recibir;
    r.avance = avance;
    return pedir_con_redirecciones(p, [&](const PeticionHttp& actual, const DireccionHttp& d,
                                          const std::function<bool(const RespuestaHttp&)>& sigue) {
        // `true` selects the download rules: the wait bounds silence instead of the whole reply,
        // and the body has no size limit.
        return Intercambio(actual, d, true).hacer(sigue, r);
    });
}

}  // namespace ondivox::plataforma
