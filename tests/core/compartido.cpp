/*
 * Checks a computation shared by concurrent callers: each caller bumps a counter before asking,
 * and the computation returns the count it saw at its start, so a result begun too early shows up
 * as a smaller number.
 */
#include "core/compartido.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ondivox {
namespace {

// Many callers at once: none ever gets a result begun before it asked, and they share.
TEST(CalculoCompartido, nadie_recibe_uno_empezado_antes_y_los_que_llegan_juntos_comparten) {
    std::atomic<int> cambios{0};
    std::atomic<int> calculos{0};
    CalculoCompartido c([&] {
        ++calculos;
        int visto = cambios.load();
        // Yielding after the read keeps this result in flight while other threads raise the
        // counter and ask.
        for (int i = 0; i < 50; ++i) std::this_thread::yield();
        return std::to_string(visto);
    });
    constexpr int HILOS = 8, VECES = 100;
    std::atomic<int> viejos{0};
    std::vector<std::thread> hilos;
    for (int h = 0; h < HILOS; ++h)
        hilos.emplace_back([&] {
            for (int i = 0; i < VECES; ++i) {
                int antes = ++cambios;  // a change made just before asking
                if (std::stoi(*c.pedir()) < antes) ++viejos;
            }
        });
    for (auto& h : hilos) h.join();
    EXPECT_EQ(viejos, 0);
    // 8 threads asking 100 times make 800 requests; fewer than 800 runs proves that at least one
    // result was shared.
    EXPECT_LT(calculos, HILOS * VECES);
}

TEST(CalculoCompartido, un_fallo_llega_a_quien_lo_espera_y_el_siguiente_calcula_de_nuevo) {
    int vez = 0;
    CalculoCompartido c([&]() -> std::string {
        if (++vez == 1) throw std::runtime_error("sin datos");
        return "bien";
    });
    EXPECT_THROW(c.pedir(), std::runtime_error);
    EXPECT_EQ(*c.pedir(), "bien");
    EXPECT_EQ(vez, 2);
}

}  // namespace
}  // namespace ondivox
