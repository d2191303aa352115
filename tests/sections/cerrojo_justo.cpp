#include "sections/cerrojo_justo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/carpeta_temporal.h"

namespace ondivox {
namespace {

using pruebas::esperar_que;

// The threads ask in the order given, each only once the one before it is known to wait;
// the holder then lets go and the order of entry is recorded.
std::string orden_de_entrada(const std::string& llegadas) {
    CerrojoJusto cerrojo;
    std::mutex m;  // guards entradas
    std::string entradas;
    std::vector<std::thread> hilos;
    {
        CerrojoJusto::Turno dueno(cerrojo);
        for (char nombre : llegadas) {
            auto esperando = cerrojo.ocupantes();
            hilos.emplace_back([&, nombre] {
                CerrojoJusto::Turno t(cerrojo);
                std::lock_guard l(m);
                entradas += nombre;
            });
            EXPECT_TRUE(esperar_que([&] { return cerrojo.ocupantes() == esperando + 1; }));
        }
    }
    // The holder asks again at once, while the others are only being woken: it must queue
    // behind them rather than take the lock back first.
    {
        CerrojoJusto::Turno otra_vez(cerrojo);
        std::lock_guard l(m);
        entradas += '*';
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(cerrojo.ocupantes(), 0u);
    return entradas;
}

TEST(CerrojoJusto, entran_en_el_orden_en_que_pidieron) {
    // Releasing wakes every waiter at once; whichever the system runs first, only the next
    // ticket goes on. Many rounds and every order of arrival.
    for (int ronda = 0; ronda < 5; ++ronda)
        for (std::string llegadas : {"ABC", "ACB", "BAC", "BCA", "CAB", "CBA"})
            ASSERT_EQ(orden_de_entrada(llegadas), llegadas + "*") << "round " << ronda;
}

TEST(CerrojoJusto, una_excepcion_lo_suelta_una_sola_vez) {
    CerrojoJusto cerrojo;
    EXPECT_THROW(
        {
            CerrojoJusto::Turno t(cerrojo);
            throw std::runtime_error("la sección falló");
        },
        std::runtime_error);
    EXPECT_EQ(cerrojo.ocupantes(), 0u);

    // Taken again at once: a lost release would keep the next one waiting for ever, and a
    // second release would hand a later ticket in beside it.
    auto otra = std::async(std::launch::async, [&] { CerrojoJusto::Turno t(cerrojo); });
    EXPECT_EQ(otra.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(cerrojo.ocupantes(), 0u);
}

TEST(CerrojoJusto, uno_solo_dentro_a_la_vez) {
    CerrojoJusto cerrojo;
    std::atomic<int> dentro{0}, maximo{0};
    long long cuenta = 0;  // guarded by the lock under test
    std::vector<std::thread> hilos;
    for (int h = 0; h < 6; ++h)
        hilos.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                CerrojoJusto::Turno t(cerrojo);
                int ahora = ++dentro;
                int previo = maximo.load();
                while (ahora > previo && !maximo.compare_exchange_weak(previo, ahora)) {
                }
                ++cuenta;
                --dentro;
            }
        });
    for (auto& h : hilos) h.join();
    EXPECT_EQ(maximo.load(), 1);
    EXPECT_EQ(cuenta, 6 * 300);
}

}  // namespace
}  // namespace ondivox
