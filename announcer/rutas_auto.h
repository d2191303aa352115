// The page's test of the automatic announcer.
#pragma once

#include "api/respuesta.h"

namespace ondivox {

class Manejador;

// POST "/api/auto/probar": one intervention made but not aired: {texto, archivo, url}. The
// rotation moves on and the text joins the announcer's recent texts.
Respuesta ruta_auto_probar(Manejador& m);

}  // namespace ondivox
