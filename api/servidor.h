// The loopback HTTP server: one request per connection (HTTP/1.0), each request served by one
// thread at a time. A few threads wait on the listening socket, each serving what it accepts;
// more start when all are busy and end when idle for a while. A header that is slow to come
// is awaited without holding a thread, so idle connections cost only their socket.
#pragma once

#include <memory>
#include <string>

namespace ondivox {

class TablaRutas;

struct LimitesServidor {
    // Connections at once. At the cap the oldest one still without its whole header is
    // dropped; only when every connection is busy with a request is a newcomer answered 503.
    int conexiones = 128;
    double plazo_cabecera = 10;     // seconds from acceptance to the whole request header
    double plazo_inactividad = 30;  // seconds that a body or a reply may stand still
    int hilos_listos = 4;           // threads kept ready for new requests
    double reposo_hilo = 30;        // seconds after which an idle thread beyond those ends
};

class Servidor {
  public:
    // Listens on 127.0.0.1:puerto at once (0: any free port); throws when it cannot.
    // Serves the engine's routes.
    explicit Servidor(int puerto, LimitesServidor limites = {});
    // The same with a table of routes of its own (another program on this server code), which
    // must outlive the server and be complete before it serves.
    Servidor(int puerto, const TablaRutas& tabla, LimitesServidor limites = {});
    // On another IPv4 address of this PC (a page for the local network); its Host names are
    // the table's (TablaRutas::aceptar_host). Throws for an address that is not one.
    Servidor(const std::string& direccion, int puerto, const TablaRutas& tabla,
             LimitesServidor limites = {});
    ~Servidor();
    Servidor(const Servidor&) = delete;
    Servidor& operator=(const Servidor&) = delete;

    int puerto() const;
    // Accepts and serves connections until detener(); no failure of a connection or of an
    // accept ends it. The engine never stops it.
    void servir();
    // Stops accepting and drops connections still without a request (tests). Requests being
    // served finish; servir() returns after the last.
    void detener();
    // Waits (real time, at most `segundos`) until no request is being served (tests).
    bool esperar_conexiones(double segundos = 10);
    // Threads serving or ready to, and how many were ever started (tests).
    int hilos() const;
    int hilos_lanzados() const;
    // Connections waiting in the waiting room for the rest of their header (tests).
    int en_sala() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ondivox
