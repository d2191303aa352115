/*
 * Serves one HTTP request per connection, with one thread that accepts and a blocking thread for
 * each accepted socket. A connection thread parses the request, records it, picks the reply set
 * for its method and path or the default one, then answers, delays, falls silent or hangs up as
 * that reply says. Tests and connection threads share the records and replies under one mutex, and
 * one condition variable announces both new requests and the end. The end must raise its flag
 * first, then join the accepting thread, and only then the connection threads.
 */
#include "tests/fakes/servidor_falso.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/url.h"

namespace ondivox::pruebas {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The casts matter: tolower() is undefined for negative values, which a plain char above 127 can
// be.
bool igual_sin_mayusculas(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string PeticionRecibida::cabecera(std::string_view nombre) const {
    // When a header is repeated the first one wins; the others can still be read in cabeceras.
    for (auto& [k, v] : cabeceras)
        if (igual_sin_mayusculas(k, nombre)) return v;
    return "";
}

// Walks the query pair by pair and stops at the first matching name. With "a=1&b=x+y", asking for
// "b" skips "a=1" and returns "x y".
std::string PeticionRecibida::parametro(std::string_view nombre) const {
    std::string_view resto = consulta;
    while (!resto.empty()) {
        auto amp = resto.find('&');
        auto par = resto.substr(0, amp);
        auto igual = par.find('=');
        // Plus signs become spaces before the decoding, so an encoded plus, "%2B", is not taken
        // for a space.
        auto mas = [](std::string_view t) {
            std::string r(t);
            for (auto& c : r)
                if (c == '+') c = ' ';
            return decodificar_url(r);
        };
        // Only the first "=" splits, so "a=b=c" gives "b=c". A pair without "=" is all name and
        // has an empty value.
        if (mas(par.substr(0, igual)) == nombre)
            return igual == std::string_view::npos ? "" : mas(par.substr(igual + 1));
        if (amp == std::string_view::npos) break;
        resto = resto.substr(amp + 1);
    }
    return "";
}

RespuestaFalsa RespuestaFalsa::json(const Json& valor, int estado) {
    return texto(texto_json(valor), estado, "application/json; charset=utf-8");
}

RespuestaFalsa RespuestaFalsa::texto(std::string cuerpo, int estado, std::string tipo) {
    RespuestaFalsa r;
    r.estado = estado;
    r.cabeceras = {{"Content-Type", std::move(tipo)}};
    r.cuerpo = std::move(cuerpo);
    return r;
}

RespuestaFalsa RespuestaFalsa::callar() {
    RespuestaFalsa r;
    r.conducta = Conducta::callar;
    return r;
}

RespuestaFalsa RespuestaFalsa::cortar() {
    RespuestaFalsa r;
    r.conducta = Conducta::cortar;
    return r;
}

// Works on a copy, as con_goteo() and callar_tras() do, so calls can be chained and the original
// reply stays as it was.
RespuestaFalsa RespuestaFalsa::con_demora(double segundos) const {
    RespuestaFalsa r = *this;
    r.demora = segundos;
    return r;
}

RespuestaFalsa RespuestaFalsa::con_goteo(double segundos) const {
    RespuestaFalsa r = *this;
    r.goteo = segundos;
    return r;
}

// Replaces whatever conduct the reply had, and takes precedence over a drip set with con_goteo().
RespuestaFalsa RespuestaFalsa::callar_tras(size_t bytes) const {
    RespuestaFalsa r = *this;
    r.conducta = Conducta::callar_a_medias;
    r.hasta = bytes;
    return r;
}

struct ServidorFalso::Impl {
    asio::io_context io;
    // Keeps io.run() from returning while no accept is pending, as between rechazar() and
    // reanudar().
    asio::executor_work_guard<asio::io_context::executor_type> trabajo = asio::make_work_guard(io);
    tcp::acceptor aceptor{io};
    // Zero asks the system for a free port; escuchar() then stores the real one, so listening
    // again binds the same number.
    int puerto = 0;
    std::thread hilo_io;

    mutable std::mutex m;  // guards everything below
    std::condition_variable cambio;
    bool terminando = false;
    std::map<std::pair<std::string, std::string>, Respondedor> respuestas;
    Respondedor defecto;
    std::vector<PeticionRecibida> recibidas;
    std::vector<std::thread> conexiones;
    // Sockets stay here after they are closed, so the destructor checks is_open() before it shuts
    // one down.
    std::vector<std::shared_ptr<tcp::socket>> abiertos;

    void escuchar() {
        tcp::endpoint donde(asio::ip::make_address_v4("127.0.0.1"),
                            static_cast<unsigned short>(puerto));
        aceptor.open(donde.protocol());
        // Must come before bind(): it lets reanudar() take the port again while old connections
        // linger in TIME_WAIT.
        aceptor.set_option(asio::socket_base::reuse_address(true));
        aceptor.bind(donde);
        aceptor.listen();
        puerto = aceptor.local_endpoint().port();
    }

    // Keeps one accept pending: each success starts the next, and an error ends the chain until
    // reanudar() starts another. The captured pointer keeps the socket alive meanwhile.
    void aceptar() {
        auto s = std::make_shared<tcp::socket>(io);
        aceptor.async_accept(*s, [this, s](const beast::error_code& ec) {
            if (ec) return;  // closed: rechazar() or the end
            // The flag check and the registration share one lock, so either the destructor finds
            // this socket in the list or this handler sees that the end has begun.
            std::lock_guard l(m);
            if (terminando) return;
            abiertos.push_back(s);
            conexiones.emplace_back([this, s] { atender(*s); });
            aceptar();
        });
    }

    // Waits in real time; false when the fake is ending.
    bool esperar(double segundos) {
        std::unique_lock l(m);
        // The predicate makes the wait ignore the notifications for new requests; only the end
        // cuts a delay short.
        if (segundos > 0)
            cambio.wait_for(l, std::chrono::duration<double>(segundos), [&] { return terminando; });
        return !terminando;
    }

    void esperar_al_final() {
        std::unique_lock l(m);
        cambio.wait(l, [&] { return terminando; });
    }

    // Under the lock, so that it never races with the end's shutdown of open sockets.
    void cerrar(tcp::socket& s) {
        std::lock_guard l(m);
        beast::error_code ec;
        s.shutdown(tcp::socket::shutdown_both, ec);
        s.close(ec);
    }

    // Runs on the connection's own thread, from the read to the close.
    void atender(tcp::socket& s) {
        beast::flat_buffer buf;
        http::request_parser<http::string_body> analizador;
        analizador.body_limit(
            std::numeric_limits<std::uint64_t>::max());  // boost::none refuses all in 1.74
        beast::error_code ec;
        http::read(s, buf, analizador, ec);
        // A connection that closes or sends something malformed is not recorded, so it does not
        // count in cuantas().
        if (ec) return cerrar(s);
        auto& msg = analizador.get();
        PeticionRecibida p;
        p.metodo = std::string(msg.method_string());
        std::string objetivo(msg.target());
        // "/a/b?x=1" gives the path "/a/b" and the query "x=1". Neither is percent-decoded here.
        auto q = objetivo.find('?');
        p.ruta = objetivo.substr(0, q);
        p.consulta = q == std::string::npos ? "" : objetivo.substr(q + 1);
        for (auto& c : msg)
            p.cabeceras.emplace_back(std::string(c.name_string()), std::string(c.value()));
        p.cuerpo = msg.body();

        Respondedor r;
        {
            // The responder is copied under the lock but called outside it, so it may itself call
            // en() or peticiones(). Several connections can run it at once, so it must guard its
            // own state. The request is recorded before the answer goes out: a test woken here may
            // still be ahead of its client's reply.
            std::lock_guard l(m);
            recibidas.push_back(p);
            cambio.notify_all();
            auto it = respuestas.find({p.metodo, p.ruta});
            r = it != respuestas.end() ? it->second : defecto;
        }
        RespuestaFalsa res = r ? r(p) : RespuestaFalsa::texto("no encontrado", 404);

        using C = RespuestaFalsa::Conducta;
        // The conduct cortar matches neither branch and goes straight to the close.
        if (res.conducta == C::callar) {
            esperar_al_final();
        } else if ((res.conducta == C::responder || res.conducta == C::callar_a_medias) &&
                   esperar(res.demora)) {
            http::response<http::string_body> out{static_cast<http::status>(res.estado), 11};
            bool con_longitud = false, por_trozos = false;
            for (auto& [k, v] : res.cabeceras) {
                // Not copied, because chunked(true) below writes this header itself.
                if (igual_sin_mayusculas(k, "Transfer-Encoding") && v == "chunked") {
                    por_trozos = true;
                    continue;
                }
                // insert() keeps repeated headers, such as two Set-Cookie lines, where set() would
                // leave just the last.
                out.insert(k, v);
                con_longitud = con_longitud || igual_sin_mayusculas(k, "Content-Length");
            }
            out.set(http::field::connection, "close");
            out.body() = res.cuerpo;
            if (por_trozos) {
                out.chunked(true);
            } else if (!con_longitud) {
                // Skipped when the reply brings its own Content-Length, so a test can announce a
                // length that differs from the body.
                out.prepare_payload();
            }
            if (res.conducta == C::callar_a_medias || res.goteo > 0) {
                enviar_por_partes(s, out, res);
            } else {
                std::ostringstream todo;
                todo << out;
                enviar(s, todo.str());
            }
        }
        cerrar(s);
    }

    // The head at once, then the body as the reply says: byte by byte, or cut short.
    void enviar_por_partes(tcp::socket& s, http::response<http::string_body>& out,
                           const RespuestaFalsa& res) {
        // The announced length is still that of the whole body: with 20 bytes and `hasta` 5, the
        // client is left waiting for 15 more.
        std::ostringstream cabeza;
        cabeza << out.base();
        if (!enviar(s, cabeza.str())) return;
        std::string_view c = res.cuerpo;
        if (res.conducta == RespuestaFalsa::Conducta::callar_a_medias) {
            // substr() clips, so a `hasta` beyond the body sends all of it and then falls silent.
            if (enviar(s, c.substr(0, res.hasta))) esperar_al_final();
            return;
        }
        // The pause also follows the last byte: 10 bytes at 0.5 seconds take about 5 seconds until
        // the close.
        for (size_t i = 0; i < c.size(); ++i)
            if (!enviar(s, c.substr(i, 1)) || !esperar(res.goteo)) return;
    }

    // Never blocks in a send, so that the end does not wait for a client that stopped
    // reading: under Wine, shutdown() does not wake a thread blocked in send(). False when
    // the fake is ending or the client went away.
    bool enviar(tcp::socket& s, std::string_view datos) {
        beast::error_code ec;
        s.non_blocking(true, ec);
        // A write may take only part of the data, so what was taken is dropped and the rest tried
        // again. A full send buffer means a 1 ms pause, which the end can interrupt.
        while (!datos.empty()) {
            size_t n = s.write_some(asio::buffer(datos.data(), datos.size()), ec);
            if (ec == asio::error::would_block) {
                if (!esperar(0.001)) return false;
            } else if (ec) {
                return false;
            } else {
                datos.remove_prefix(n);
            }
        }
        return true;
    }
};

// Listening starts in the caller's thread, before the other thread exists, so the port is known on
// return and a failed bind throws from here.
ServidorFalso::ServidorFalso() : impl_(std::make_unique<Impl>()) {
    impl_->escuchar();
    impl_->aceptar();
    impl_->hilo_io = std::thread([this] { impl_->io.run(); });
}

ServidorFalso::~ServidorFalso() {
    std::vector<std::thread> hilos;
    {
        std::lock_guard l(impl_->m);
        impl_->terminando = true;
        impl_->cambio.notify_all();
        // Wakes connections that still wait for a request that never comes.
        for (auto& s : impl_->abiertos) {
            beast::error_code ec;
            if (s->is_open()) s->shutdown(tcp::socket::shutdown_both, ec);
        }
    }
    // Closed on the thread that runs the accept handlers, which cancels the pending accept. With
    // the work guard gone too, run() returns and the join below can finish.
    asio::post(impl_->io, [this] {
        beast::error_code ec;
        impl_->aceptor.close(ec);
    });
    impl_->trabajo.reset();
    impl_->hilo_io.join();
    {
        // No thread can be added once the accepting one has ended. The list is taken out under the
        // lock but joined without it, because the connection threads need the lock in cerrar() to
        // finish.
        std::lock_guard l(impl_->m);
        hilos.swap(impl_->conexiones);
    }
    for (auto& h : hilos) h.join();
}

int ServidorFalso::puerto() const {
    return impl_->puerto;
}

std::string ServidorFalso::url() const {
    return "http://127.0.0.1:" + std::to_string(impl_->puerto);
}

void ServidorFalso::en(const std::string& metodo, const std::string& ruta, Respondedor r) {
    std::lock_guard l(impl_->m);
    // A second call for the same method and path replaces the first; a request already being
    // answered keeps its copy.
    impl_->respuestas[{metodo, ruta}] = std::move(r);
}

void ServidorFalso::en(const std::string& metodo, const std::string& ruta, RespuestaFalsa fija) {
    en(metodo, ruta, [fija](const PeticionRecibida&) { return fija; });
}

void ServidorFalso::por_defecto(Respondedor r) {
    std::lock_guard l(impl_->m);
    impl_->defecto = std::move(r);
}

std::vector<PeticionRecibida> ServidorFalso::peticiones() const {
    std::lock_guard l(impl_->m);
    return impl_->recibidas;
}

size_t ServidorFalso::cuantas() const {
    std::lock_guard l(impl_->m);
    return impl_->recibidas.size();
}

bool ServidorFalso::esperar_peticiones(size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock l(impl_->m);
    // `n` counts from the fake's creation, not from this call: with 2 already received, wait for 3
    // to catch the next. Returns false when the time runs out.
    return impl_->cambio.wait_for(l, limite, [&] { return impl_->recibidas.size() >= n; });
}

// Waits until the close has happened, which also keeps `hecho` alive for the handler that refers
// to it. Connections already accepted go on. Calling it from the accepting thread would wait for
// itself.
void ServidorFalso::rechazar() {
    std::promise<void> hecho;
    asio::post(impl_->io, [&] {
        beast::error_code ec;
        impl_->aceptor.close(ec);
        hecho.set_value();
    });
    hecho.get_future().wait();
}

void ServidorFalso::reanudar() {
    std::promise<void> hecho;
    asio::post(impl_->io, [&] {
        try {
            // Makes the call harmless when already listening, where opening the acceptor again
            // would fail.
            if (!impl_->aceptor.is_open()) {
                impl_->escuchar();
                impl_->aceptar();
            }
            hecho.set_value();
        } catch (...) {
            // Hands a failed bind to the caller through get(); otherwise it would escape from
            // io.run() on the other thread.
            hecho.set_exception(std::current_exception());
        }
    });
    hecho.get_future().get();
}

}  // namespace ondivox::pruebas
