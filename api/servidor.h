// The loopback HTTP server: one thread per connection, one request per connection (HTTP/1.0).
#pragma once

#include <memory>

namespace ondivox {

class Servidor {
  public:
    // Listens on 127.0.0.1:puerto at once (0: any free port); throws when it cannot.
    explicit Servidor(int puerto);
    ~Servidor();
    Servidor(const Servidor&) = delete;
    Servidor& operator=(const Servidor&) = delete;

    int puerto() const;
    // Accepts and serves connections until detener(); the engine never stops it.
    void servir();
    // Stops accepting (tests). Connections being served finish on their own.
    void detener();
    // Waits (real time, at most `segundos`) until no connection is being served (tests).
    bool esperar_conexiones(double segundos = 10);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ondivox
