// The listener page on an address of the local network, when the station chooses one in the
// settings (`oyentes_direccion`, `oyentes_puerto`, and `oyentes_nombre` for a host name);
// only the page and its greeting route are served there, never the engine's routes.
#pragma once

#include <memory>
#include <optional>
#include <thread>

#include "api/rutas.h"
#include "api/servidor.h"
#include "core/json.h"

namespace ondivox::voz {

class PaginaOyentes {
  public:
    explicit PaginaOyentes(const Json& ajustes);  // throws when the address cannot be bound
    ~PaginaOyentes();
    PaginaOyentes(const PaginaOyentes&) = delete;
    PaginaOyentes& operator=(const PaginaOyentes&) = delete;
    int puerto() const { return servidor_->puerto(); }

  private:
    TablaRutas tabla_;
    std::optional<Servidor> servidor_;
    std::thread hilo_;
};

// The page's own server, or none when the settings keep it on loopback (the service's own
// server shows it there).
std::unique_ptr<PaginaOyentes> abrir_pagina_oyentes(const Json& ajustes);

}  // namespace ondivox::voz
