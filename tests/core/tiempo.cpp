/*
 * Checks the virtual clock, the periodic loops and the calendar arithmetic of Momento. The clock
 * tests start the work, wait until its thread sleeps on the clock and only then move it; a thread
 * that fell asleep after the move would count its delay from the later time. The loop tests follow
 * passes through atomic counters and read names and errors from the registry, which EstadoLimpio
 * empties when it ends.
 */
#include "core/tiempo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/hilos.h"
#include "core/momento.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/estado_limpio.h"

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
    // This stops at 1004.9, short of the deadline of 1005, so the sleeper must still be counted.
    // The next 0.1 s reaches it.
    t.reloj.avanzar(4.9);
    EXPECT_EQ(t.reloj.dormidos(), 1u);
    EXPECT_FALSE(desperto);
    t.reloj.avanzar(0.1);
    // Joining first makes sure the woken thread has set desperto before it is read.
    dormilon.join();
    EXPECT_TRUE(desperto);
    EXPECT_DOUBLE_EQ(ahora(), 1005);
}

TEST(Tiempo, un_bucle_sigue_tras_un_fallo_y_guarda_el_error_hasta_una_pasada_buena) {
    pruebas::EstadoLimpio limpio;
    TiempoDePrueba t(0);
    std::atomic<int> pasadas{0};
    // The value returned is the number of seconds until the next pass. A pass that throws returns
    // none, so the period of 10 is used instead. The counter goes up before the throw, so the
    // failed pass counts too.
    lanzar_bucle("prueba", 10, [&]() -> double {
        if (++pasadas == 2) throw std::runtime_error("falló la segunda");
        return 1;
    });
    // Pass i + 1 has ended, at ahora(), when its loop sleeps again.
    std::vector<std::string> errores;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(t.reloj.esperar_dormidos(1));
        auto estados = estados_bucles();
        ASSERT_EQ(estados.size(), 1u);
        EXPECT_EQ(estados[0].nombre, "prueba");
        EXPECT_DOUBLE_EQ(estados[0].ultima_pasada, ahora());
        errores.push_back(estados[0].ultimo_error);
        t.reloj.avanzar_al_proximo();
        // Waits for pass i + 2 to begin, so that the next turn's wait for a sleeper cannot be met
        // by the sleep that has just ended.
        ASSERT_TRUE(pruebas::esperar_que([&] { return pasadas >= i + 2; }));
    }
    EXPECT_EQ(errores, (std::vector<std::string>{"", "falló la segunda", "", ""}));
    // The failed pass slept its period (10 s), the others 1 s: 1 + 10 + 1 + 1 seconds before the
    // fifth.
    EXPECT_DOUBLE_EQ(ahora(), 13);
    ASSERT_TRUE(t.reloj.esperar_dormidos(1));
    EXPECT_EQ(ultimo_error("prueba"), "");
}

// A stopped loop wakes from its sleep at once, on either clock, and never passes again.
TEST(Tiempo, detener_un_bucle_corta_su_espera_y_no_hay_mas_pasadas) {
    for (bool virtual_ : {true, false}) {
        SCOPED_TRACE(virtual_ ? "reloj virtual" : "reloj del sistema");
        pruebas::EstadoLimpio limpio;
        // Filled only in the virtual turn; in the other one the loop sleeps on the system clock.
        std::optional<TiempoDePrueba> t;
        if (virtual_) t.emplace(0);
        std::atomic<int> pasadas{0};
        Bucle b = lanzar_bucle("largo", 3600, [&] {
            ++pasadas;
            return 3600.0;
        });
        ASSERT_TRUE(pruebas::esperar_que([&] { return pasadas == 1; }));
        if (t) {
            ASSERT_TRUE(t->reloj.esperar_dormidos(1));
        }
        // Measured in real time, because the virtual clock stands still here and could not show a
        // slow stop.
        auto inicio = std::chrono::steady_clock::now();
        b.detener();
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(2));
        if (t) {
            EXPECT_EQ(t->reloj.dormidos(), 0u);
            // Two whole periods go by, enough to wake the loop again if it were still waiting.
            t->reloj.avanzar(7200);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(pasadas, 1);
        b.detener();  // twice is harmless
    }
}

// The fixture stops what a test started and waits for its pass: nothing runs into the next.
TEST(Tiempo, el_estado_limpio_detiene_cada_bucle_y_vacia_el_registro) {
    // Declared outside the block so that they outlive the loops and can be read after the fixtures
    // are gone.
    std::atomic<int> dormidas{0}, ocupadas{0}, por_empezar{0};
    std::atomic<bool> en_pasada{false};
    {
        pruebas::EstadoLimpio limpio;
        TiempoDePrueba t(0);
        lanzar_bucle("durmiente", 5, [&] { return ++dormidas, 5.0; });
        lanzar_bucle("ocupado", 5, [&] {
            en_pasada = true;
            // A real sleep ten times the 10 ms polling step of esperar_que, so the wait below sees
            // this pass under way and the block closes in the middle of it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ++ocupadas;
            en_pasada = false;
            return 5.0;
        });
        // The last argument delays the first pass by 60 s. The virtual clock never moves in this
        // test, so that pass never comes.
        lanzar_bucle(
            "por_empezar", 5, [&] { return ++por_empezar, 5.0; }, 60);
        ASSERT_TRUE(pruebas::esperar_que([&] { return dormidas == 1 && en_pasada; }));
        EXPECT_EQ(estados_bucles().size(), 3u);
    }
    EXPECT_FALSE(en_pasada);  // the pass in progress was waited for
    EXPECT_EQ(ocupadas, 1);
    EXPECT_TRUE(estados_bucles().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(dormidas, 1);
    EXPECT_EQ(ocupadas, 1);
    EXPECT_EQ(por_empezar, 0);
}

TEST(Momento, fechas_dias_de_la_semana_y_formato) {
    Momento m = Momento::de(2024, 2, 29, 23, 59, 59.5);
    EXPECT_EQ(m.formato("%Y-%m-%d %H:%M:%S"), "2024-02-29 23:59:59");
    // Days count from Monday as 0, so Thursday is 3 and Sunday 6.
    EXPECT_EQ(m.dia_semana(), 3);  // Thursday
    // Half a second completes the minute, and the carry runs through midnight and the leap day
    // into March.
    EXPECT_EQ(m.mas(0.5).fecha(), "2024-03-01");
    EXPECT_EQ(m.mas(0.5).dia_semana(), 4);
    // Noon of this day lies 43200 s before 1970. The day number must round down to -1; rounding
    // toward zero would give 1970-01-01.
    EXPECT_EQ(Momento::de(1969, 12, 31, 12).fecha(), "1969-12-31");
    EXPECT_EQ(Momento::de(1969, 12, 31, 12).hhmmss(), "12:00:00");
    EXPECT_EQ(Momento::de(2026, 12, 20).dia_semana(), 6);  // Sunday
    EXPECT_EQ(m.inicio_del_dia().hhmm(), "00:00");
}

}  // namespace
}  // namespace ondivox
