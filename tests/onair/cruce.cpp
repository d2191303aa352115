/*
 * Checks how the measures given to anotar_cruce are filtered and kept in CRUCE, and how
 * margen_cruce turns the kept ones into a single margin. CRUCE is shared by the whole process, so
 * both tests empty it before and after their work. One test goes through a table on a single
 * thread; the other records and reads from four threads at once.
 */
#include "onair/cruce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace ondivox {
namespace {

TEST(Cruce, MedianaDeLasUltimasMedidas) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Missing, NaN, +infinity and over 15000 are dropped; negatives become 0 and fractions are
    // cut. The newest nine stay, so 1 to 10 leaves 2 to 10, with median 6. The margin stops at
    // 12000.
    struct Caso {
        std::vector<std::optional<double>> medidas;
        std::vector<long long> guardadas;
        long long margen;
    } casos[] = {
        {{}, {}, 0},
        {{1000, 3000}, {1000, 3000}, 3000},  // even count: the upper middle one
        {{2000, 2500, 3000}, {2000, 2500, 3000}, 2500},
        {{3000, 1000, 2000, 9000}, {3000, 1000, 2000, 9000}, 3000},
        {{13000, 14000, 15000}, {13000, 14000, 15000}, 12000},
        {{15001, 2000}, {2000}, 2000},
        {{-40}, {0}, 0},
        {{std::nullopt, nan, std::numeric_limits<double>::infinity(), 1850.9}, {1850}, 1850},
        {{-std::numeric_limits<double>::infinity()}, {0}, 0},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {2, 3, 4, 5, 6, 7, 8, 9, 10}, 6},
    };
    for (auto& c : casos) {
        CRUCE.poner({});
        for (auto m : c.medidas) anotar_cruce(m);
        EXPECT_EQ(CRUCE.copia(), c.guardadas) << ::testing::PrintToString(c.guardadas);
        EXPECT_EQ(margen_cruce(), c.margen) << ::testing::PrintToString(c.guardadas);
    }
    CRUCE.poner({});
}

// The monitor and several workers record at once; the list never grows past its size.
TEST(Cruce, AnotarDesdeVariosHilos) {
    CRUCE.poner({});
    std::vector<std::thread> hilos;
    for (int h = 0; h < 4; ++h)
        hilos.emplace_back([] {
            for (int i = 0; i < 500; ++i) {
                anotar_cruce(1000 + i);
                // The highest value recorded is 1000 + 499, so no median can exceed it.
                EXPECT_LE(margen_cruce(), 1499);
            }
        });
    for (auto& h : hilos) h.join();
    // The 2000 measures are far more than the list holds, so it must end full.
    EXPECT_EQ(CRUCE.copia().size(), CRUCE_MAXIMO);
    CRUCE.poner({});
}

}  // namespace
}  // namespace ondivox
