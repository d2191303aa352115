#include "core/tiempo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "core/hilos.h"
#include "core/momento.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox {
namespace {

TEST(Tiempo, quien_duerme_despierta_cuando_pasa_su_plazo) {
    TiempoDePrueba t(1000);
    std::atomic<bool> desperto{false};
    std::thread dormilon([&] {
        dormir(5);
        desperto = true;
    });
    ASSERT_TRUE(t.reloj.esperar_dormidos(1));
    t.reloj.avanzar(4.9);
    EXPECT_EQ(t.reloj.dormidos(), 1u);
    EXPECT_FALSE(desperto);
    t.reloj.avanzar(0.1);
    dormilon.join();
    EXPECT_TRUE(desperto);
    EXPECT_DOUBLE_EQ(ahora(), 1005);
}

TEST(Tiempo, un_bucle_sigue_tras_un_fallo_y_guarda_el_error) {
    TiempoDePrueba t(0);
    std::atomic<int> pasadas{0};
    lanzar_bucle("prueba", 10, [&]() -> double {
        if (++pasadas == 2) throw std::runtime_error("falló la segunda");
        return 1;
    });
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(t.reloj.esperar_dormidos(1));
        t.reloj.avanzar_al_proximo();
        ASSERT_TRUE(pruebas::esperar_que([&] { return pasadas >= i + 2; }));
    }
    EXPECT_EQ(ultimo_error("prueba"), "falló la segunda");
    // The failed pass slept its period (10 s), the others 1 s: 1 + 10 + 1 + 1 seconds before the
    // fifth.
    EXPECT_DOUBLE_EQ(ahora(), 13);
    ASSERT_TRUE(t.reloj.esperar_dormidos(1));
}

TEST(Momento, fechas_dias_de_la_semana_y_formato) {
    Momento m = Momento::de(2024, 2, 29, 23, 59, 59.5);
    EXPECT_EQ(m.formato("%Y-%m-%d %H:%M:%S"), "2024-02-29 23:59:59");
    EXPECT_EQ(m.dia_semana(), 3);  // Thursday
    EXPECT_EQ(m.mas(0.5).fecha(), "2024-03-01");
    EXPECT_EQ(m.mas(0.5).dia_semana(), 4);
    EXPECT_EQ(Momento::de(1969, 12, 31, 12).fecha(), "1969-12-31");
    EXPECT_EQ(Momento::de(1969, 12, 31, 12).hhmmss(), "12:00:00");
    EXPECT_EQ(Momento::de(2026, 12, 20).dia_semana(), 6);  // Sunday
    EXPECT_EQ(m.inicio_del_dia().hhmm(), "00:00");
}

}  // namespace
}  // namespace ondivox
