// The engine's own route table, and the server and handler forms that serve it. Apart from the
// server code so that another program built on that code never links the engine's routes.
#include <mutex>

#include "api/manejador.h"
#include "api/rutas.h"
#include "api/servidor.h"

namespace ondivox {

TablaRutas& rutas() {
    static TablaRutas tabla;
    static std::once_flag una;
    std::call_once(una, [] { indice_de_rutas(tabla); });
    return tabla;
}

// rutas() runs first, so the route index is complete before the first request.
Servidor::Servidor(int puerto, LimitesServidor limites) : Servidor(puerto, rutas(), limites) {}

Manejador::Manejador(PeticionEntrante peticion, int puerto, CuerpoEntrante* cuerpo)
    : Manejador(std::move(peticion), puerto, cuerpo, rutas()) {}

}  // namespace ondivox
