#include "core/cadencia.h"

#include <gtest/gtest.h>

#include "core/tiempo.h"
#include "tests/fakes/conduccion.h"

namespace ondivox {
namespace {

TEST(Cadencia, CadaTurnoUnIntervaloTrasElAnterior) {
    TiempoDePrueba t;
    Cadencia c(1.0);
    double inicio = t.reloj.ahora();
    std::vector<double> turnos = pruebas::conducir(t.reloj, [&] {
        std::vector<double> r;
        for (int i = 0; i < 3; ++i) {
            c.esperar_turno();
            r.push_back(ahora() - inicio);
        }
        return r;
    });
    EXPECT_EQ(turnos, (std::vector<double>{0, 1, 2}));
    // A caller that comes after a pause does not wait at all.
    t.reloj.avanzar(5);
    double antes = t.reloj.ahora();
    c.esperar_turno();
    EXPECT_EQ(t.reloj.ahora(), antes);
}

TEST(Cadencia, UnRelojQueVuelveAtrasNoDetieneLosTurnos) {
    TiempoDePrueba t;
    Cadencia c(1.0);
    c.esperar_turno();
    // The clock is put back an hour: the next turn comes at once, not an hour later.
    t.reloj.avanzar(-3600);
    double antes = t.reloj.ahora();
    c.esperar_turno();
    EXPECT_EQ(t.reloj.ahora(), antes);
}

}  // namespace
}  // namespace ondivox
