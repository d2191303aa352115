// The files the server hands to the page: the page and its icon, cover images and the audio
// of the media folders.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "api/respuesta.h"
#include "core/medios.h"  // url_media, for the routes that name media files

namespace ondivox {

class Manejador;

// Content-Type of the "/media/" route by lower-case extension; anything else is
// "application/octet-stream".
extern const std::map<std::string, std::string> TIPOS_MEDIA;
std::string tipo_media(std::string_view nombre);

// The extension of a file name, from its last dot, in lower case; "" when it has none. Dots
// that only lead the name do not start an extension (".mp3" has none).
std::string extension_de(std::string_view nombre);
// The name without its extension.
std::string sin_extension(std::string_view nombre);

// The resource file `nombre` ("ui.html", "icono.svg"): the installed patch's copy when
// ONDIVOX_PARCHE_DIR names a folder that holds one, else the one beside the engine body.
std::filesystem::path recurso(const std::string& nombre);

// Routes: "/" and "/index.html", "/icono.svg", "/portada/{hex32}.jpg",
// "/media/{carpeta}/{nombre}".
Respuesta servir_pagina(Manejador& m);
Respuesta servir_icono(Manejador& m);
Respuesta servir_portada(Manejador& m);
Respuesta servir_media(Manejador& m);

}  // namespace ondivox
