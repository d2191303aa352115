/*
 * Runs two loopback listeners that relay client connections to a server on a local port. One ends
 * TLS and forwards the plain bytes; the other answers an HTTP request head and then forwards
 * whatever follows. Both derive from the same listener base, which runs one I/O thread, and both
 * hand each accepted socket to a pair object that connects to the target and copies in both
 * directions. The constructors store the target and queue the first accept before starting the
 * thread, so its handlers read those settings without a lock; just the recorded names and heads
 * are shared and locked.
 */
#include "tests/fakes/tuneles.h"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <mutex>
#include <thread>

namespace ondivox::pruebas {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// The macro must be the root of the source tree, since the rest of the path is appended to it.
std::filesystem::path carpeta_tls() {
    return std::filesystem::path(ONDIVOX_PRUEBAS_FUENTES) / "tests" / "fakes" / "tls";
}

// Both directions of one relayed connection; it lives while either direction runs.
template <class A>
struct Pareja : std::enable_shared_from_this<Pareja<A>> {
    // The client's side, either a plain socket or a TLS stream. A single thread runs `io`, so
    // handlers of the two directions do not overlap and need no strand.
    A a;
    tcp::socket b;
    // One buffer per direction. Each direction reads again once its write has finished, so a
    // buffer is not overwritten while it is being sent, and a slow receiver holds back its sender.
    std::array<char, 16384> de_a{}, de_b{};
    // The arguments build `a`: a socket alone, or a socket and a TLS context. Create pairs with
    // make_shared, because shared_from_this() needs an owning pointer.
    template <class... Args>
    Pareja(asio::io_context& io, Args&&... args) : a(std::forward<Args>(args)...), b(io) {}

    // May run more than once for a pair: closing makes the other direction's pending read fail,
    // and that leads here again. The error_code overloads keep a repeated close from throwing.
    void cerrar() {
        error_code ec;
        b.close(ec);
        if constexpr (std::is_same_v<A, tcp::socket>) {
            a.close(ec);
        } else {
            a.lowest_layer().close(ec);
        }
    }
    void a_hacia_b() {
        // The handlers' copies of this pointer are what keep the pair alive. When neither
        // direction starts another operation, the last copy goes and the pair with it.
        auto yo = this->shared_from_this();
        a.async_read_some(asio::buffer(de_a), [yo](error_code ec, size_t n) {
            if (ec) return yo->cerrar();
            asio::async_write(yo->b, asio::buffer(yo->de_a.data(), n), [yo](error_code e, size_t) {
                if (e) return yo->cerrar();
                yo->a_hacia_b();
            });
        });
    }
    void b_hacia_a() {
        auto yo = this->shared_from_this();
        b.async_read_some(asio::buffer(de_b), [yo](error_code ec, size_t n) {
            if (ec) {
                // The peer behind has finished: end TLS properly, then the connection.
                if constexpr (std::is_same_v<A, tcp::socket>) {
                    return yo->cerrar();
                } else {
                    // The client gets TLS's closing alert before the socket closes, so it can tell
                    // a complete reply from a cut one.
                    yo->a.async_shutdown([yo](error_code) { yo->cerrar(); });
                    return;
                }
            }
            asio::async_write(yo->a, asio::buffer(yo->de_b.data(), n), [yo](error_code e, size_t) {
                if (e) return yo->cerrar();
                yo->b_hacia_a();
            });
        });
    }
    void unir(int destino) {
        auto yo = this->shared_from_this();
        tcp::endpoint donde(asio::ip::make_address_v4("127.0.0.1"),
                            static_cast<unsigned short>(destino));
        // Copying starts after the connection succeeds. Bytes the client sends before that wait
        // unread on its socket.
        b.async_connect(donde, [yo](error_code ec) {
            if (ec) return yo->cerrar();
            yo->a_hacia_b();
            yo->b_hacia_a();
        });
    }
};

// A listener on 127.0.0.1 with its own I/O thread, stopped and joined at the end.
struct Escucha {
    asio::io_context io;
    // Keeps run() from returning at a moment when no operation is pending.
    asio::executor_work_guard<asio::io_context::executor_type> trabajo = asio::make_work_guard(io);
    // Port 0 lets the system pick a free port; puerto() reads it back from the acceptor.
    tcp::acceptor aceptor{io, {asio::ip::make_address_v4("127.0.0.1"), 0}};
    std::thread hilo;
    void arrancar() {
        hilo = std::thread([this] { io.run(); });
    }
    void parar() {
        // Must come before the join: the work guard would otherwise keep the thread in run().
        // Handlers still pending are destroyed with `io`, releasing their pairs.
        io.stop();
        if (hilo.joinable()) hilo.join();
    }
};

}  // namespace

std::filesystem::path autoridad_de_pruebas() {
    return carpeta_tls() / "autoridad.pem";
}

struct TunelTls::Impl : Escucha {
    ssl::context ctx{ssl::context::tls_server};
    int destino = 0;
    mutable std::mutex m;
    std::vector<std::string> nombres;  // guarded by m

    void aceptar() {
        aceptor.async_accept([this](error_code ec, tcp::socket s) {
            // A failed accept ends the loop, as no new one is queued.
            if (ec) return;
            auto p = std::make_shared<Pareja<ssl::stream<tcp::socket>>>(io, std::move(s), ctx);
            p->a.async_handshake(ssl::stream_base::server, [this, p](error_code e) {
                if (e) return p->cerrar();
                // Null when the client sent no server name; it is recorded as "". A failed
                // handshake returns above and records nothing.
                const char* n = SSL_get_servername(p->a.native_handle(), TLSEXT_NAMETYPE_host_name);
                {
                    std::lock_guard l(m);
                    nombres.push_back(n ? n : "");
                }
                p->unir(destino);
            });
            // Queued without waiting for the handshake, so a slow client does not hold up the next
            // one.
            aceptar();
        });
    }
};

// The one PEM file must hold both the certificate chain and its private key. Asio throws if either
// fails to load, which happens before the thread starts.
TunelTls::TunelTls(int destino, const std::string& certificado) : impl_(std::make_unique<Impl>()) {
    auto pem = (carpeta_tls() / certificado).string();
    impl_->ctx.use_certificate_chain_file(pem);
    impl_->ctx.use_private_key_file(pem, ssl::context::pem);
    impl_->destino = destino;
    impl_->aceptar();
    impl_->arrancar();
}

TunelTls::~TunelTls() {
    impl_->parar();
}

int TunelTls::puerto() const {
    return impl_->aceptor.local_endpoint().port();
}

std::vector<std::string> TunelTls::nombres() const {
    // Copies under the lock, since the I/O thread may be appending.
    std::lock_guard l(impl_->m);
    return impl_->nombres;
}

struct ProxyTuneles::Impl : Escucha {
    int destino = 0;
    int estado = 200;
    mutable std::mutex m;
    std::vector<std::string> pedidos;  // guarded by m

    void aceptar() {
        aceptor.async_accept([this](error_code ec, tcp::socket s) {
            if (ec) return;
            auto p = std::make_shared<Pareja<tcp::socket>>(io, std::move(s));
            auto cabeza = std::make_shared<asio::streambuf>();
            // `n` counts up to and including the blank line, so the recorded text is the request
            // head alone even if the buffer read further.
            asio::async_read_until(
                p->a, *cabeza, "\r\n\r\n", [this, p, cabeza](error_code e, size_t n) {
                    if (e) return p->cerrar();
                    std::string texto(asio::buffers_begin(cabeza->data()),
                                      asio::buffers_begin(cabeza->data()) + static_cast<long>(n));
                    {
                        std::lock_guard l(m);
                        pedidos.push_back(texto);
                    }
                    // Shared so that the text outlives this handler; async_write does not copy it.
                    auto respuesta = std::make_shared<std::string>(
                        estado == 200
                            ? "HTTP/1.1 200 Tunel abierto\r\n\r\n"
                            : "HTTP/1.1 " + std::to_string(estado) +
                                  " No\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    asio::async_write(p->a, asio::buffer(*respuesta),
                                      [this, p, respuesta](error_code w, size_t) {
                                          // With any status but 200 the client gets the bodiless
                                          // refusal and the connection closes. With 200 the tunnel
                                          // goes to `destino`, whatever host the request named.
                                          if (w || estado != 200) return p->cerrar();
                                          p->unir(destino);
                                      });
                });
            aceptar();
        });
    }
};

ProxyTuneles::ProxyTuneles(int destino, int estado) : impl_(std::make_unique<Impl>()) {
    impl_->destino = destino;
    impl_->estado = estado;
    impl_->aceptar();
    impl_->arrancar();
}

ProxyTuneles::~ProxyTuneles() {
    impl_->parar();
}

int ProxyTuneles::puerto() const {
    return impl_->aceptor.local_endpoint().port();
}

std::vector<std::string> ProxyTuneles::pedidos() const {
    std::lock_guard l(impl_->m);
    return impl_->pedidos;
}

}  // namespace ondivox::pruebas
