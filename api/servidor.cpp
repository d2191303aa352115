#include "api/servidor.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "api/peticion.h"
#include "api/rutas.h"
#include "core/tiempo.h"
#include "core/version.h"
#include "platform/sistema.h"
#include "platform/sockets.h"

namespace ondivox {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr std::size_t TROZO_RESPUESTA = 64 * 1024;
// What is read and thrown away of a body that no route wanted, so that the client reads the
// reply instead of a reset connection; beyond it the connection is simply closed.
constexpr std::uint64_t DESCARTE_MAXIMO = 128ull * 1024 * 1024;
// How long that throwing away may stand still, and how long a refused newcomer is given.
constexpr double ESPERA_DESCARTE = 5;
constexpr auto ESPERA_RECHAZADA = std::chrono::seconds(1);
// How long a thread that has just accepted waits for the header before it leaves the
// connection to the waiting room: not at all, so that a flood of idle connections never holds
// threads; what has already arrived is read at once.
constexpr double GRACIA = 0;
// After a failed accept (out of descriptors, for instance), so as not to spin on it.
constexpr auto PAUSA_ACEPTAR = std::chrono::milliseconds(50);
// How often a thread waiting for connections looks whether the server stops.
constexpr double VISTAZO = 0.25;

const char* OCUPADO =
    "El motor está atendiendo demasiadas peticiones; inténtalo de nuevo en unos segundos.";

asio::steady_timer::duration duracion(double segundos) {
    return std::chrono::duration_cast<asio::steady_timer::duration>(
        std::chrono::duration<double>(std::max(0.0, segundos)));
}

std::string cabecera_de(const Respuesta& r) {
    std::string c = "HTTP/1.0 " + std::to_string(r.codigo) + " " + razon_http(r.codigo) + "\r\n";
    c += "Server: Ondivox/" + std::string(VERSION) + "\r\n";
    c += "Date: " + fecha_http(ahora()) + "\r\n";
    for (auto& [k, v] : r.cabeceras) c += k + ": " + v + "\r\n";
    return c + "\r\n";
}

// One connection, from acceptance to close. Every socket of the server comes from its one
// I/O context and lives in one of these, which all end before the context does.
struct Conexion {
    explicit Conexion(asio::io_context& io) : socket(io), plazo(io) {}
    Conexion(const Conexion&) = delete;
    Conexion& operator=(const Conexion&) = delete;
    ~Conexion() {
        error_code ec;
        socket.close(ec);
    }

    tcp::socket socket;
    asio::steady_timer plazo;  // in the waiting room: the header's deadline
    std::chrono::steady_clock::time_point aceptada;
    beast::flat_buffer buf;
    AnalizadorHttp analizador;
    enum class Fase { espera, atendida, cerrada };
    Fase fase = Fase::espera;  // once in the waiting room, changed only on the I/O thread
    bool cabecera_valida = false;

    // Where it stands in the server's waiting room; under the server's mutex.
    std::list<std::shared_ptr<Conexion>>::iterator en_sala;
    bool en_la_sala = false;

    void cerrar_espera() {
        if (fase != Fase::espera) return;
        fase = Fase::cerrada;
        error_code ec;
        plazo.cancel();
        socket.close(ec);
    }

    // A serving thread's I/O, each wait on the socket bounded by `limite` seconds.
    std::size_t leer_algo(asio::mutable_buffer b, double limite, error_code& ec) {
        for (;;) {
            std::size_t n = socket.read_some(b, ec);
            if (ec != asio::error::would_block) return n;
            if (!plataforma::esperar_socket(socket.native_handle(), false, limite)) {
                ec = asio::error::timed_out;
                return 0;
            }
        }
    }
    bool escribir_todo(std::string_view datos, double limite) {
        while (!datos.empty()) {
            error_code ec;
            std::size_t n = socket.write_some(asio::const_buffer(datos.data(), datos.size()), ec);
            if (ec == asio::error::would_block) {
                if (!plataforma::esperar_socket(socket.native_handle(), true, limite)) return false;
                continue;
            }
            if (ec) return false;
            datos.remove_prefix(n);
        }
        return true;
    }
};

// The connection as the request reader's byte source.
class FuenteDeConexion : public FuentePeticion {
  public:
    FuenteDeConexion(Conexion& c, double limite) : c_(c), limite_(limite) {}
    std::size_t leer_algo(void* datos, std::size_t n, error_code& ec) override {
        return c_.leer_algo(asio::buffer(datos, n), limite_, ec);
    }
    void enviar_provisional(std::string_view bytes) override { c_.escribir_todo(bytes, limite_); }

  private:
    Conexion& c_;
    double limite_;
};

void enviar(Conexion& c, const Respuesta& r, double limite) {
    std::string salida = cabecera_de(r);
    if (!r.tramo) {
        // One write: a header and a body sent apart wait on the client's delayed ACK.
        salida += r.cuerpo;
        c.escribir_todo(salida, limite);
        return;
    }
    // Streamed, so that a long recording never sits whole in memory.
    std::vector<char> buf(TROZO_RESPUESTA);
    std::uint64_t faltan = r.tramo->cuantos;
    auto& f = *r.tramo->archivo;
    do {
        std::size_t n = 0;
        if (faltan > 0) {
            f.read(buf.data(),
                   static_cast<std::streamsize>(std::min<std::uint64_t>(faltan, buf.size())));
            n = static_cast<std::size_t>(f.gcount());
        }
        salida.append(buf.data(), n);
        if (!c.escribir_todo(salida, limite) || n == 0)
            return;  // a file that shrank ends short, which the client sees
        salida.clear();
        faltan -= n;
    } while (faltan > 0);
}

void descartar_resto(Conexion& c, double limite) {
    std::vector<char> buf(TROZO_RESPUESTA);
    std::uint64_t leidos = 0;
    error_code ec;
    while (leidos < DESCARTE_MAXIMO && !ec) leidos += c.leer_algo(asio::buffer(buf), limite, ec);
}

void atender(Conexion& c, int puerto, const TablaRutas& tabla, const LimitesServidor& limites) {
    error_code ec;
    FuenteDeConexion fuente(c, limites.plazo_inactividad);
    Respuesta r = c.cabecera_valida ? responder_peticion(fuente, c.buf, c.analizador, puerto, tabla)
                                    : peticion_no_valida();
    enviar(c, r, limites.plazo_inactividad);
    c.socket.shutdown(tcp::socket::shutdown_send, ec);
    if (!c.cabecera_valida || !c.analizador.is_done())
        descartar_resto(c, std::min(limites.plazo_inactividad, ESPERA_DESCARTE));
    c.socket.close(ec);
}

}  // namespace

struct Servidor::Impl {
    Impl(const LimitesServidor& l, const TablaRutas& t) : limites(l), tabla(t) {}

    const LimitesServidor limites;
    const TablaRutas& tabla;
    // Run by one thread, the I/O thread, which never blocks: the waiting room of connections
    // whose header is slow to come, their deadlines and drops, and the 503 replies.
    asio::io_context io;
    tcp::acceptor aceptor{io};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guardia;
    int puerto = 0;
    std::atomic<bool> parar{false};

    mutable std::mutex m;                        // guards everything below
    std::condition_variable cambio;              // a request ended (esperar_conexiones)
    std::condition_variable hay_trabajo;         // for the threads that serve the waiting room
    std::list<std::shared_ptr<Conexion>> sala;   // header slow to come; oldest first
    std::deque<std::shared_ptr<Conexion>> cola;  // header whole at last, waiting for a thread
    int ocupadas = 0;                            // connections busy with a request
    int en_gracia = 0;                // just accepted, their thread waiting briefly for the header
    int rechazadas = 0;               // newcomers being answered 503
    int aceptadores = 0;              // threads that accept and serve what they accept
    int listos = 0;                   // of those, the ones waiting for a connection
    int aparcados = 0;                // of those, the ones beyond hilos_listos, parked until called
    int llamados = 0;                 // parked ones called back to wait for connections
    std::condition_variable llamada;  // for the parked accepting threads
    int trabajadores = 0;             // threads that serve the waiting room's requests
    int libres = 0;                   // of those, the ones waiting for one
    bool cerrando = false;            // the threads end
    int lanzados = 0;                 // threads ever started
    std::map<std::thread::id, std::thread> vivos;
    std::vector<std::thread> acabados;  // ended on their own, still to be joined

    // --- threads ------------------------------------------------------------------------

    bool lanzar(void (Impl::*cuerpo)()) {
        if (cerrando) return false;  // servir() is joining every thread
        try {
            std::thread t([this, cuerpo] { (this->*cuerpo)(); });
            auto id = t.get_id();
            vivos.emplace(id, std::move(t));
            ++lanzados;
            return true;
        } catch (const std::exception&) {
            return false;  // no thread to be had now: the ones there are go on
        }
    }

    // Under m: at least `minimo` threads wait for new connections. Serving threads never
    // exceed the connections.
    void asegurar_listos(int minimo) {
        while (listos < minimo && aparcados > llamados) {
            ++llamados;
            ++listos;
            llamada.notify_one();
        }
        while (listos < minimo && aceptadores < limites.conexiones + limites.hilos_listos &&
               lanzar(&Impl::vigilar)) {
            ++aceptadores;
            ++listos;
        }
    }
    void asegurar_trabajadores() {
        while (libres < static_cast<int>(cola.size()) && trabajadores < limites.conexiones &&
               lanzar(&Impl::trabajar)) {
            ++trabajadores;
            ++libres;
        }
    }

    // Under m: the calling thread ends; another joins it.
    void acabar() {
        auto yo = vivos.find(std::this_thread::get_id());
        if (yo == vivos.end()) return;
        acabados.push_back(std::move(yo->second));
        vivos.erase(yo);
    }

    void juntar_acabados() {
        std::vector<std::thread> juntar;
        {
            std::lock_guard l(m);
            juntar.swap(acabados);
        }
        for (auto& t : juntar) t.join();
    }

    // Waits for a connection, accepts it and serves it on this thread: the common path, with
    // no hand-over between threads.
    void vigilar() {
        using reloj = std::chrono::steady_clock;
        auto activo = reloj::now();
        for (;;) {
            if (!aparcar()) return;
            // Short waits, so that a stop is seen soon whether or not a connection wakes it.
            bool hay = plataforma::esperar_socket(aceptor.native_handle(), false,
                                                  std::min(limites.reposo_hilo, VISTAZO));
            if (parar) break;
            if (!hay) {
                if (reloj::now() - activo < duracion(limites.reposo_hilo)) continue;
                std::lock_guard l(m);
                if (listos <= limites.hilos_listos) continue;
                --listos;
                --aceptadores;
                acabar();
                return;
            }
            std::shared_ptr<Conexion> c;
            error_code ec;
            try {
                c = std::make_shared<Conexion>(io);
                aceptor.accept(c->socket, ec);
            } catch (const std::exception&) {
                ec = asio::error::no_memory;
            }
            if (ec == asio::error::would_block || ec == asio::error::try_again) continue;
            if (ec) {
                // Out of descriptors, for instance: the connection waits in the queue meanwhile.
                std::this_thread::sleep_for(PAUSA_ACEPTAR);
                continue;
            }
            try {
                admitir(c);
            } catch (...) {
                // That connection is lost; the next ones are not.
            }
            juntar_acabados();
            activo = reloj::now();
        }
        std::lock_guard l(m);
        --listos;
        --aceptadores;
    }

    // Threads beyond hilos_listos that come back from a request wait here rather than on the
    // socket: each connection would wake every thread waiting there, and under load that herd
    // is most of the latency. False when the thread is to end.
    bool aparcar() {
        std::unique_lock l(m);
        if (listos <= limites.hilos_listos || parar) return true;
        --listos;
        ++aparcados;
        bool llamado = llamada.wait_for(l, duracion(limites.reposo_hilo),
                                        [&] { return llamados > 0 || parar || cerrando; });
        --aparcados;
        if (llamado && llamados > 0) {
            --llamados;  // counted among listos by the caller
            return true;
        }
        --aceptadores;
        if (!parar && !cerrando) acabar();  // idle for long; stopping, servir() joins it
        return false;
    }

    void trabajar() {
        std::unique_lock l(m);
        for (;;) {
            if (!cola.empty()) {
                auto c = std::move(cola.front());
                cola.pop_front();
                --libres;
                l.unlock();
                servir_peticion(*c);
                c.reset();
                l.lock();
                ++libres;
                terminada();
                continue;
            }
            if (cerrando) break;
            bool hay = hay_trabajo.wait_for(l, std::chrono::duration<double>(limites.reposo_hilo),
                                            [&] { return !cola.empty() || cerrando; });
            if (hay) continue;
            --libres;
            --trabajadores;
            acabar();
            return;
        }
        --libres;
        --trabajadores;
    }

    // Under m: a request has ended.
    void terminada() {
        --ocupadas;
        cambio.notify_all();
        if (parar && ocupadas == 0 && en_gracia == 0) asio::post(io, [this] { soltar_si_toca(); });
    }

    void servir_peticion(Conexion& c) {
        try {
            atender(c, puerto, tabla, limites);
        } catch (...) {
            // The connection closes; the engine goes on.
        }
        error_code ec;
        c.socket.close(ec);
    }

    // --- connections --------------------------------------------------------------------

    // On an accepting thread. At the cap, room is made by dropping the connection that has
    // waited longest without sending a whole header; a newcomer is only refused when every
    // connection is busy with a request.
    void admitir(const std::shared_ptr<Conexion>& c) {
        c->aceptada = std::chrono::steady_clock::now();
        std::shared_ptr<Conexion> sobra;
        {
            std::lock_guard l(m);
            if (static_cast<int>(sala.size()) + ocupadas + en_gracia >= limites.conexiones) {
                if (sala.empty()) {
                    rechazar(c);
                    return;
                }
                sobra = sala.front();
                sala.pop_front();
                sobra->en_la_sala = false;
            }
            ++en_gracia;
            --listos;
            asegurar_listos(1);  // one more when every thread is busy
        }
        if (sobra) asio::post(io, [sobra] { sobra->cerrar_espera(); });

        error_code ec;
        c->socket.set_option(tcp::no_delay(true), ec);
        c->socket.non_blocking(true, ec);
        preparar_analizador(c->analizador);
        // What has arrived of the header is read at once; the rest is awaited without a thread.
        FuenteBreve breve(*c);
        ec = leer_cabecera(breve, c->buf, c->analizador);
        std::unique_lock l(m);
        --en_gracia;
        ++listos;
        bool espera = ec == asio::error::timed_out;
        if (espera && !parar) {
            sala.push_back(c);
            c->en_sala = std::prev(sala.end());
            c->en_la_sala = true;
            l.unlock();
            asio::post(io, [this, c] { esperar_cabecera(c); });
            return;
        }
        if (espera || ec == http::error::end_of_stream || ec == asio::error::connection_reset) {
            // Connected and left without asking, or too late.
            if (parar && ocupadas == 0 && en_gracia == 0)
                asio::post(io, [this] { soltar_si_toca(); });
            return;
        }
        ++ocupadas;
        --listos;
        l.unlock();
        c->fase = Conexion::Fase::atendida;
        c->cabecera_valida = !ec;
        servir_peticion(*c);
        l.lock();
        ++listos;
        terminada();
    }

    // The first bytes of a header, waited for only briefly.
    class FuenteBreve : public FuentePeticion {
      public:
        explicit FuenteBreve(Conexion& c) : c_(c) {}
        std::size_t leer_algo(void* datos, std::size_t n, error_code& ec) override {
            return c_.leer_algo(asio::buffer(datos, n), GRACIA, ec);
        }
        void enviar_provisional(std::string_view) override {}

      private:
        Conexion& c_;
    };

    // On the I/O thread: the rest of the header, within what is left of its deadline.
    void esperar_cabecera(const std::shared_ptr<Conexion>& c) {
        if (c->fase != Conexion::Fase::espera) return;
        auto fin = c->aceptada + duracion(limites.plazo_cabecera);
        c->plazo.expires_at(fin);
        c->plazo.async_wait([this, c](const error_code& ec) {
            if (ec || c->fase != Conexion::Fase::espera) return;
            sacar_de_sala(*c);
            c->cerrar_espera();
        });
        http::async_read_header(
            c->socket, c->buf, c->analizador,
            [this, c](const error_code& ec, std::size_t) { cabecera_leida(c, ec); });
    }

    void sacar_de_sala(Conexion& c) {
        std::lock_guard l(m);
        if (!c.en_la_sala) return;
        sala.erase(c.en_sala);
        c.en_la_sala = false;
    }

    void cabecera_leida(const std::shared_ptr<Conexion>& c, const error_code& ec) {
        if (c->fase != Conexion::Fase::espera) return;
        c->plazo.cancel();
        std::unique_lock l(m);
        if (!c->en_la_sala) return;
        sala.erase(c->en_sala);
        c->en_la_sala = false;
        if (ec == http::error::end_of_stream || ec == asio::error::connection_reset) {
            c->fase = Conexion::Fase::cerrada;
            error_code x;
            c->socket.close(x);
            return;
        }
        c->fase = Conexion::Fase::atendida;
        c->cabecera_valida = !ec;
        ++ocupadas;
        cola.push_back(c);
        asegurar_trabajadores();
        l.unlock();  // the thread woken takes m at once
        hay_trabajo.notify_one();
    }

    // Under m: every connection is busy with a request.
    void rechazar(const std::shared_ptr<Conexion>& c) {
        error_code ec;
        if (rechazadas >= limites.conexiones) {
            c->socket.close(ec);
            return;
        }
        ++rechazadas;
        c->fase = Conexion::Fase::cerrada;
        Respuesta ocupado = Respuesta::detalle(OCUPADO, 503);
        std::string r = cabecera_de(ocupado) + ocupado.cuerpo;
        c->socket.non_blocking(true, ec);
        c->socket.write_some(asio::buffer(r), ec);  // a new socket's buffer takes it whole
        c->socket.shutdown(tcp::socket::shutdown_send, ec);
        // The request is read and thrown away until the client closes, so that it reads the
        // reply instead of a reset connection.
        asio::post(io, [this, c] {
            c->plazo.expires_after(ESPERA_RECHAZADA);
            c->plazo.async_wait([c](const error_code& e) {
                error_code x;
                if (!e) c->socket.close(x);
            });
            tirar(c);
        });
    }

    void tirar(const std::shared_ptr<Conexion>& c) {
        c->socket.async_read_some(c->buf.prepare(4096),
                                  [this, c](const error_code& ec, std::size_t) {
                                      c->buf.clear();
                                      if (!ec) {
                                          tirar(c);
                                          return;
                                      }
                                      c->plazo.cancel();
                                      error_code x;
                                      c->socket.close(x);
                                      std::lock_guard l(m);
                                      --rechazadas;
                                  });
    }

    void detener() {
        asio::post(io, [this] {
            std::list<std::shared_ptr<Conexion>> todas;
            {
                std::lock_guard l(m);
                todas.swap(sala);
                for (auto& c : todas) c->en_la_sala = false;
            }
            for (auto& c : todas) c->cerrar_espera();
            soltar_si_toca();
        });
    }

    // Once stopped and no request is left, the context may run out of work and servir() end.
    void soltar_si_toca() {
        std::lock_guard l(m);
        if (parar && ocupadas == 0 && en_gracia == 0) guardia.reset();
    }

    // The accepting threads wait on the listening socket: a connection of its own wakes them
    // to see that the server stops; any it does not wake see it within VISTAZO.
    void despertar_aceptadores() {
        asio::io_context otra;
        {
            tcp::socket s(otra);
            error_code ec;
            s.connect(aceptor.local_endpoint(ec), ec);
        }
    }
};

Servidor::Servidor(int puerto, const TablaRutas& tabla, LimitesServidor limites)
    : Servidor("127.0.0.1", puerto, tabla, limites) {}

Servidor::Servidor(const std::string& direccion, int puerto, const TablaRutas& tabla,
                   LimitesServidor limites)
    : impl_(std::make_unique<Impl>(limites, tabla)) {
    tcp::endpoint donde(asio::ip::make_address_v4(direccion), static_cast<unsigned short>(puerto));
    auto& a = impl_->aceptor;
    a.open(donde.protocol());
    a.set_option(asio::socket_base::reuse_address(plataforma::reusar_direccion_al_escuchar()));
    a.bind(donde);
    a.listen(asio::socket_base::max_listen_connections);
    impl_->puerto = a.local_endpoint().port();
}

Servidor::~Servidor() {
    beast::error_code ec;
    impl_->aceptor.close(ec);
}

int Servidor::puerto() const {
    return impl_->puerto;
}

void Servidor::servir() {
    auto& s = *impl_;
    if (s.parar) return;
    beast::error_code ec;
    s.aceptor.non_blocking(true, ec);  // threads that lose the race for a connection go on
    s.guardia.emplace(s.io.get_executor());
    {
        std::lock_guard l(s.m);
        s.asegurar_listos(s.limites.hilos_listos);
    }
    for (;;) {
        try {
            s.io.run();
            break;
        } catch (...) {
            // A handler failed; the server goes on.
        }
    }
    // Stopped, and no request is left.
    s.despertar_aceptadores();
    {
        std::lock_guard l(s.m);
        s.cerrando = true;
    }
    s.hay_trabajo.notify_all();
    s.llamada.notify_all();
    for (;;) {
        std::map<std::thread::id, std::thread> quedan;
        {
            std::lock_guard l(s.m);
            quedan.swap(s.vivos);
        }
        s.juntar_acabados();
        if (quedan.empty()) break;
        for (auto& [id, t] : quedan) t.join();
    }
    s.aceptor.close(ec);
}

bool Servidor::esperar_conexiones(double segundos) {
    auto& s = *impl_;
    std::unique_lock l(s.m);
    return s.cambio.wait_for(l, std::chrono::duration<double>(segundos),
                             [&] { return s.ocupadas == 0 && s.en_gracia == 0; });
}

int Servidor::hilos_lanzados() const {
    std::lock_guard l(impl_->m);
    return impl_->lanzados;
}

int Servidor::hilos() const {
    std::lock_guard l(impl_->m);
    return impl_->aceptadores + impl_->trabajadores;
}

int Servidor::en_sala() const {
    std::lock_guard l(impl_->m);
    return static_cast<int>(impl_->sala.size());
}

void Servidor::detener() {
    impl_->parar = true;
    impl_->detener();
}

}  // namespace ondivox
