// The page's time routes: the time said now, or only made to be heard.
#pragma once

#include "api/respuesta.h"

namespace ondivox {

class Manejador;

// POST "/api/hora/ahora" and "/api/hora/probar": {texto, url}.
Respuesta ruta_hora_ahora(Manejador& m);
Respuesta ruta_hora_probar(Manejador& m);

}  // namespace ondivox
