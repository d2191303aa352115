#include "tests/fakes/estado_limpio.h"

#include "announcer/artistas.h"
#include "announcer/musicbrainz.h"
#include "announcer/separar.h"
#include "api/vigilante.h"
#include "core/hilos.h"
#include "core/registros.h"
#include "core/reloj.h"

namespace ondivox::pruebas {

void EstadoLimpio::limpiar() {
    // Loops first: a pass in progress could otherwise write a record after its reset.
    detener_bucles();
    PENDIENTES.con([](auto& items) { items.clear(); });
    AUTO.poner({});
    reiniciar_reloj();
    ULTIMO_PING = 0;
    _olvidar_artistas();
    _olvidar_separados();
    CADENCIA_MUSICBRAINZ.reiniciar();
}

}  // namespace ondivox::pruebas
