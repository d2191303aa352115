// Upload of ad and effect audio: the raw bytes of one file as the request body.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "api/respuesta.h"

namespace ondivox {

class Manejador;

// The audio formats the page may upload, by lower-case extension.
extern const std::set<std::string> EXTENSIONES_SUBIDA;
// The largest upload, in bytes (60 MB).
inline constexpr std::uint64_t LIMITE_SUBIDA = 60ull * 1048576;

// POST "/api/subir/anuncio" and "/api/subir/efecto". Header X-Nombre: the chosen file name,
// percent-encoded UTF-8 ("audio.mp3" when absent).
Respuesta subir_anuncio(Manejador& m);
Respuesta subir_efecto(Manejador& m);

}  // namespace ondivox
