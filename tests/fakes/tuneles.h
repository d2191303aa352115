// TLS for the tests: a TLS front that relays to a plain fake peer, and a proxy that opens
// CONNECT tunnels. Their certificates (tests/fakes/tls/) come from a test authority that no
// system trusts: local.pem names localhost, servicio.prueba and 127.0.0.1; ajeno.pem only
// otro.prueba. Made once with the openssl tool (EC P-256, valid for 100 years).
// Linux only: the Windows test build has no TLS library, and there they throw.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ondivox::pruebas {

// The test authority's certificate (PEM), to give as SSL_CERT_FILE.
std::filesystem::path autoridad_de_pruebas();

class TunelTls {
  public:
    // Listens on 127.0.0.1 and a free port; each connection is relayed to 127.0.0.1:destino.
    explicit TunelTls(int destino, const std::string& certificado = "local.pem");
    ~TunelTls();
    TunelTls(const TunelTls&) = delete;
    TunelTls& operator=(const TunelTls&) = delete;

    int puerto() const;
    // The server names (SNI) the clients sent, "" for none, in order.
    std::vector<std::string> nombres() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

class ProxyTuneles {
  public:
    // Answers CONNECT with `estado`; with 200 relays the tunnel to 127.0.0.1:destino,
    // whatever host the client asked for.
    explicit ProxyTuneles(int destino, int estado = 200);
    ~ProxyTuneles();
    ProxyTuneles(const ProxyTuneles&) = delete;
    ProxyTuneles& operator=(const ProxyTuneles&) = delete;

    int puerto() const;
    // Each request head as it came, up to its empty line.
    std::vector<std::string> pedidos() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ondivox::pruebas
