/*
 * Runs a second server, on its own thread, for the listener page when the settings give an address
 * beyond loopback. The route table is filled before the server is built on it.
 */
#include "voz/oyentes.h"

#include "core/lectura.h"
#include "core/texto.h"
#include "voz/servicio.h"

namespace ondivox::voz {

PaginaOyentes::PaginaOyentes(const Json& ajustes) {
    std::string direccion = recortar(texto_de(ajustes, "oyentes_direccion"));
    rutas_de_oyentes(tabla_);
    if (direccion != "0.0.0.0") tabla_.aceptar_host(direccion);
    if (auto nombre = recortar(texto_de(ajustes, "oyentes_nombre")); !nombre.empty())
        tabla_.aceptar_host(nombre);
    int puerto = static_cast<int>(entero(campo(ajustes, "oyentes_puerto")).value_or(0));
    servidor_.emplace(direccion, puerto, tabla_);
    hilo_ = std::thread([this] { servidor_->servir(); });
}

PaginaOyentes::~PaginaOyentes() {
    // Must precede the join, which waits for servir to return.
    servidor_->detener();
    hilo_.join();
}

std::unique_ptr<PaginaOyentes> abrir_pagina_oyentes(const Json& ajustes) {
    std::string direccion = recortar(texto_de(ajustes, "oyentes_direccion"));
    if (direccion.empty() || direccion == "127.0.0.1") return nullptr;
    return std::make_unique<PaginaOyentes>(ajustes);
}

}  // namespace ondivox::voz
