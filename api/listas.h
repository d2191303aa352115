// Deleting a record of the lists the page edits (ads, effects, personas), with its file.
#pragma once

#include "api/respuesta.h"

namespace ondivox {

class Manejador;

// DELETE "/api/{lista}/{id}": every record with that id goes, and so does its `archivo` when
// it lies in the media folder of the same name. {"ok": true}, also when no record had the id.
Respuesta borrar_de_lista(Manejador& m);

}  // namespace ondivox
