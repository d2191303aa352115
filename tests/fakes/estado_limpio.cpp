#include "tests/fakes/estado_limpio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "announcer/artistas.h"
#include "announcer/musicbrainz.h"
#include "announcer/presentadas.h"
#include "announcer/separar.h"
#include "api/ajustes.h"
#include "api/vigilante.h"
#include "core/hilos.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "hora/anunciador.h"
#include "onair/eventos.h"
#include "onair/sonando.h"
#include "sections/estado_prog.h"
#include "sections/preparacion.h"
#include "sections/saludos.h"
#include "update/actualizaciones.h"
#include "update/parche.h"

namespace ondivox::pruebas {

namespace {

// At a test program's end, the engine's detached jobs still running (an item cancelled by the
// last test, writing its history) end before the program's statics are destroyed.
class SinTrabajosAlSalir : public ::testing::Environment {
  public:
    void TearDown() override {
        if (!esperar_hilos_sueltos(std::chrono::seconds(10)))
            std::fprintf(stderr, "Quedan trabajos del motor en marcha al salir.\n");
    }
};

[[maybe_unused]] const ::testing::Environment* const sin_trabajos_al_salir =
    ::testing::AddGlobalTestEnvironment(new SinTrabajosAlSalir);

}  // namespace

void EstadoLimpio::limpiar() {
    // Loops first: a pass in progress could otherwise write a record after its reset.
    detener_bucles();
    PENDIENTES.con([](auto& items) { items.clear(); });
    AUTO.poner({});
    PRESENTADAS.poner({});
    SONANDO.poner({});
    reiniciar_reloj();
    HORA.poner({});
    // Event ids of one test's RadioBoss mean nothing to the next one's.
    EVENTOS.poner({});
    SALUDOS.poner({});
    PROG.poner({});
    usar_intervencion({});
    ULTIMO_PING = 0;
    {
        std::lock_guard g(ACT_LOCK);
        ACT = {};
    }
    REINICIO_TRAS_PARCHE = act_reiniciar;
    VOCES_CACHE.poner({});
    _olvidar_artistas();
    _olvidar_separados();
    CADENCIA_MUSICBRAINZ.reiniciar();
}

}  // namespace ondivox::pruebas
