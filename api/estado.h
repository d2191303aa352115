// The status record that the page polls: everything that runs, each record copied under its
// own mutex, nothing read from the network.
#pragma once

#include "api/respuesta.h"
#include "core/json.h"

namespace ondivox {

Json estado();

class Manejador;
// GET "/api/estado": the page's sign of life, then the status.
Respuesta ruta_estado(Manejador& m);

}  // namespace ondivox
