// The page's section buttons: test a section (prepared and voiced, nothing aired) or air it
// now by hand, with settings the page may not have saved yet.
#pragma once

#include "api/respuesta.h"

namespace ondivox {

class Manejador;

// POST "/api/prog/{seccion}/probar" and "/api/prog/{seccion}/aire": {texto, url}.
Respuesta ruta_prog_probar(Manejador& m);
Respuesta ruta_prog_aire(Manejador& m);

}  // namespace ondivox
