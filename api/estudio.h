// The studio: a text voiced for the page to hear, a file of the data folder put on air, and a
// pending item cancelled before it airs.
#pragma once

#include <filesystem>
#include <string>

#include "api/respuesta.h"

namespace ondivox {

class Manejador;

inline constexpr const char* ARCHIVO_NO_PERMITIDO = "Archivo no permitido";
inline constexpr const char* CANCELADO_ANTES = "Cancelado antes de salir al aire";

// The file the studio may air: `archivo` resolved (links followed) when it lies inside the
// data folder. Raises ErrorUsuario "Archivo no permitido" otherwise.
std::filesystem::path archivo_del_estudio(const std::string& archivo);

// POST /api/tts, POST /api/aire, POST /api/pendientes/{pendiente}/cancelar.
Respuesta voz_de_estudio(Manejador& m);
Respuesta aire_de_estudio(Manejador& m);
Respuesta cancelar_pendiente(Manejador& m);

}  // namespace ondivox
