#include "api/servidor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "api/manejador.h"
#include "api/rutas.h"
#include "core/tiempo.h"
#include "core/version.h"
#include "platform/sistema.h"

namespace ondivox {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

using Analizador = http::request_parser<http::buffer_body>;

constexpr size_t TROZO = 64 * 1024;
// What is read and thrown away of a body that no route wanted, so that the client reads the
// reply instead of a reset connection; beyond it the connection is simply closed.
constexpr std::uint64_t DESCARTE_MAXIMO = 128ull * 1024 * 1024;

// How many connections are being served; shared with their threads, which may outlive the
// server.
struct Activas {
    std::mutex m;  // guards n
    std::condition_variable cambio;
    int n = 0;
};

// A connection owns its own I/O context, so it outlives nothing of the server. It is made
// once and shared, never moved: on Windows even a moved-from socket goes back to its
// context's services when destroyed, so no socket may outlive the context it came from.
struct Conexion {
    explicit Conexion(std::shared_ptr<Activas> a) : activas(std::move(a)) {}
    Conexion(const Conexion&) = delete;
    Conexion& operator=(const Conexion&) = delete;
    ~Conexion() {
        beast::error_code ec;
        socket.close(ec);
        if (!contada) return;
        std::lock_guard l(activas->m);
        --activas->n;
        activas->cambio.notify_all();
    }
    // From acceptance to the end of its thread, the connection counts as being served.
    void contar() {
        std::lock_guard l(activas->m);
        ++activas->n;
        contada = true;
    }

    asio::io_context io;
    tcp::socket socket{io};  // declared after io, so destroyed before it
    std::shared_ptr<Activas> activas;
    bool contada = false;
};

class CuerpoDeConexion : public CuerpoEntrante {
  public:
    CuerpoDeConexion(tcp::socket& s, beast::flat_buffer& b, Analizador& a) : s_(s), b_(b), a_(a) {}

    bool leer(const std::function<void(std::string_view)>& trozo) override {
        if (a_.is_done()) return false;
        std::vector<char> buf(TROZO);
        a_.get().body().data = buf.data();
        a_.get().body().size = buf.size();
        beast::error_code ec;
        http::read(s_, b_, a_, ec);
        if (ec == http::error::need_buffer) ec = {};
        if (ec)
            throw std::runtime_error("el cuerpo de la petición llegó incompleto: " + ec.message());
        size_t n = buf.size() - a_.get().body().size;
        if (n) trozo(std::string_view(buf.data(), n));
        return !a_.is_done();
    }

  private:
    tcp::socket& s_;
    beast::flat_buffer& b_;
    Analizador& a_;
};

void enviar(tcp::socket& s, const Respuesta& r) {
    std::string cabecera =
        "HTTP/1.0 " + std::to_string(r.codigo) + " " + razon_http(r.codigo) + "\r\n";
    cabecera += "Server: Ondivox/" + std::string(VERSION) + "\r\n";
    cabecera += "Date: " + fecha_http(ahora()) + "\r\n";
    for (auto& [k, v] : r.cabeceras) cabecera += k + ": " + v + "\r\n";
    cabecera += "\r\n";
    beast::error_code ec;
    if (!r.tramo) {
        // One write: a header and a body sent apart wait on the client's delayed ACK.
        std::array<asio::const_buffer, 2> partes{asio::buffer(cabecera), asio::buffer(r.cuerpo)};
        asio::write(s, partes, ec);
        return;
    }
    // Streamed, so that a long recording never sits whole in memory.
    std::vector<char> buf(TROZO);
    std::uint64_t faltan = r.tramo->cuantos;
    auto& f = *r.tramo->archivo;
    bool primero = true;
    do {
        size_t n = 0;
        if (faltan > 0) {
            f.read(buf.data(),
                   static_cast<std::streamsize>(std::min<std::uint64_t>(faltan, buf.size())));
            n = static_cast<size_t>(f.gcount());
        }
        std::array<asio::const_buffer, 2> partes{
            asio::buffer(primero ? cabecera : std::string_view()), asio::buffer(buf.data(), n)};
        asio::write(s, partes, ec);
        if (ec || n == 0) return;  // a file that shrank ends short, which the client sees
        primero = false;
        faltan -= n;
    } while (faltan > 0);
}

void descartar_resto(tcp::socket& s) {
    std::vector<char> buf(TROZO);
    std::uint64_t leidos = 0;
    beast::error_code ec;
    while (leidos < DESCARTE_MAXIMO) {
        leidos += s.read_some(asio::buffer(buf), ec);
        if (ec) return;
    }
}

void atender(Conexion& c, int puerto) {
    auto& s = c.socket;
    beast::error_code ec;
    s.set_option(tcp::no_delay(true), ec);
    beast::flat_buffer buf;
    Analizador analizador;
    // Each route sets its own limits. (boost::none would refuse every body in Boost 1.74.)
    analizador.body_limit(std::numeric_limits<std::uint64_t>::max());
    http::read_header(s, buf, analizador, ec);
    if (ec == http::error::end_of_stream) return;  // connected and left without asking

    Respuesta r;
    bool cabecera_leida = !ec;
    if (!cabecera_leida) {
        r = Respuesta::detalle("Petición no válida", 400);
    } else {
        auto& msg = analizador.get();
        PeticionEntrante p;
        p.metodo = std::string(msg.method_string());
        p.objetivo = std::string(msg.target());
        for (auto& campo : msg)
            p.cabeceras.emplace_back(std::string(campo.name_string()), std::string(campo.value()));
        if (auto n = analizador.content_length()) p.longitud = *n;
        CuerpoDeConexion cuerpo(s, buf, analizador);
        r = Manejador(std::move(p), puerto, &cuerpo).responder();
    }
    enviar(s, r);
    s.shutdown(tcp::socket::shutdown_send, ec);
    if (!cabecera_leida || !analizador.is_done()) descartar_resto(s);
    s.close(ec);
}

}  // namespace

struct Servidor::Impl {
    asio::io_context io;
    std::shared_ptr<Activas> activas = std::make_shared<Activas>();
    tcp::acceptor aceptor{io};
    int puerto = 0;
    std::atomic<bool> detenido{false};

    void aceptar() {
        auto c = std::make_shared<Conexion>(activas);
        aceptor.async_accept(c->socket, [this, c](const beast::error_code& ec) {
            if (ec == asio::error::operation_aborted || !aceptor.is_open()) return;
            if (!ec) {
                c->contar();
                try {
                    std::thread([c, p = puerto] { atender(*c, p); }).detach();
                } catch (const std::exception&) {
                    // No thread to be had: the socket closes and the client may try again.
                }
            } else {
                dormir(0.1);  // out of descriptors, for instance: do not spin
            }
            aceptar();
        });
    }
};

Servidor::Servidor(int puerto) : impl_(std::make_unique<Impl>()) {
    tcp::endpoint donde(asio::ip::make_address_v4("127.0.0.1"),
                        static_cast<unsigned short>(puerto));
    auto& a = impl_->aceptor;
    a.open(donde.protocol());
    a.set_option(asio::socket_base::reuse_address(plataforma::reusar_direccion_al_escuchar()));
    a.bind(donde);
    a.listen(asio::socket_base::max_listen_connections);
    impl_->puerto = a.local_endpoint().port();
    rutas();  // the route index is complete before the first request
}

Servidor::~Servidor() {
    beast::error_code ec;
    impl_->aceptor.close(ec);
}

int Servidor::puerto() const {
    return impl_->puerto;
}

void Servidor::servir() {
    if (impl_->detenido) return;
    impl_->aceptar();
    impl_->io.run();
}

bool Servidor::esperar_conexiones(double segundos) {
    auto& a = *impl_->activas;
    std::unique_lock l(a.m);
    return a.cambio.wait_for(l, std::chrono::duration<double>(segundos), [&] { return a.n == 0; });
}

void Servidor::detener() {
    impl_->detenido = true;
    asio::post(impl_->io, [this] {
        beast::error_code ec;
        impl_->aceptor.close(ec);
    });
}

}  // namespace ondivox
