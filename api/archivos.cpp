#include "api/archivos.h"

#include <system_error>

#include "api/manejador.h"
#include "core/almacen.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "platform/sistema.h"

namespace ondivox {

namespace fs = std::filesystem;

const std::map<std::string, std::string> TIPOS_MEDIA = {
    {".mp3", "audio/mpeg"}, {".wav", "audio/wav"}, {".ogg", "audio/ogg"},
    {".m4a", "audio/mp4"},  {".aac", "audio/aac"}, {".flac", "audio/flac"},
};

namespace {

// Where the extension starts, or npos. The name is the part after the last slash or
// backslash; its leading dots never start an extension.
size_t punto_de_extension(std::string_view nombre) {
    auto barra = nombre.find_last_of("/\\");
    size_t inicio = barra == std::string_view::npos ? 0 : barra + 1;
    auto punto = nombre.rfind('.');
    if (punto == std::string_view::npos || punto < inicio) return std::string_view::npos;
    for (size_t i = inicio; i < punto; ++i)
        if (nombre[i] != '.') return punto;
    return std::string_view::npos;
}

}  // namespace

std::string extension_de(std::string_view nombre) {
    auto p = punto_de_extension(nombre);
    return p == std::string_view::npos ? "" : minusculas(nombre.substr(p));
}

std::string sin_extension(std::string_view nombre) {
    return std::string(nombre.substr(0, punto_de_extension(nombre)));
}

std::string tipo_media(std::string_view nombre) {
    auto it = TIPOS_MEDIA.find(extension_de(nombre));
    return it == TIPOS_MEDIA.end() ? "application/octet-stream" : it->second;
}

fs::path recurso(const std::string& nombre) {
    if (auto parche = plataforma::variable("ONDIVOX_PARCHE_DIR"); parche && !parche->empty()) {
        fs::path p = ruta_de_texto(*parche) / ruta_de_texto(nombre);
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p;
    }
    return plataforma::ruta_modulo_propio().parent_path() / ruta_de_texto(nombre);
}

Respuesta servir_pagina(Manejador& m) {
    return m._archivo(recurso("ui.html"), "text/html; charset=utf-8");
}

Respuesta servir_icono(Manejador& m) {
    return m._archivo(recurso("icono.svg"), "image/svg+xml");
}

Respuesta servir_portada(Manejador& m) {
    return m._archivo(APP_DIR / "portadas" / ruta_de_texto(m.parametro("hex32") + ".jpg"),
                      "image/jpeg");
}

Respuesta servir_media(Manejador& m) {
    std::string nombre = m.parametro("nombre");
    // The name arrives as UTF-8; on Windows a plain std::string would be read in the ANSI
    // code page and miss "canción_ñ.mp3".
    return m._archivo(DIRS.at(m.parametro("carpeta")) / ruta_de_texto(nombre), tipo_media(nombre));
}

}  // namespace ondivox
