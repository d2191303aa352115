// The engine's own process, from the page: opening the data folder, and quitting.
#pragma once

#include <filesystem>
#include <functional>

#include "api/respuesta.h"

namespace ondivox {

class Manejador;

// How long after its answer POST /api/salir ends the process, in seconds.
inline constexpr double ESPERA_SALIR = 0.5;

using AbrirCarpeta = std::function<bool(const std::filesystem::path&)>;
using Salir = std::function<void(int)>;
// What the routes call to open a folder and to end the process: the system's, unless a test
// gives its own (an empty function puts the system's back).
void usar_abrir_carpeta(AbrirCarpeta abrir);
void usar_salir(Salir salir);

// POST /api/carpeta, POST /api/salir.
Respuesta abrir_carpeta_datos(Manejador& m);
Respuesta salir_del_motor(Manejador& m);

}  // namespace ondivox
