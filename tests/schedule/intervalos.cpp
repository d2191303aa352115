/*
 * Checks two steps of repeating work: reading an interval in seconds from stored settings, and
 * finding the next moment that is a multiple of such a step since midnight. Both tests run a table
 * of cases and print the one that fails.
 */
#include "schedule/intervalos.h"

#include <gtest/gtest.h>

#include "tests/schedule/semana.h"

namespace ondivox {
namespace {

using pruebas::dicho;
using pruebas::en;

// The default is given in minutes, so 60 yields 3600. A "cada_seg" of 0.5 is not zero: it is
// raised to the minimum of 30 instead of giving way to "cada", as 0.0 does. 1e18 minutes would be
// 6e19 seconds, beyond 64 bits.
TEST(SegIntervalo, cada_seg_luego_cada_luego_el_defecto) {
    struct Caso {
        Json d;
        long long minimo, defecto_min, esperado;
    } casos[] = {
        {{{"cada", 30}, {"cada_seg", 1800}}, 30, 30, 1800},
        {{{"cada_seg", 0}, {"cada", 2}}, 30, 30, 120},
        {{{"cada_seg", nullptr}, {"cada", 2}}, 30, 30, 120},
        {{{"cada_seg", ""}, {"cada", 2}}, 30, 30, 120},
        {{{"cada_seg", 0.0}, {"cada", 2}}, 30, 30, 120},
        {{{"cada_seg", "300"}, {"cada", 2}}, 30, 30, 300},
        {{{"cada_seg", 90.7}}, 30, 30, 90},
        {{{"cada_seg", 0.5}, {"cada", 2}}, 30, 30, 30},  // set, though shorter than any minimum
        {Json::object(), 60, 60, 3600},
        {Json::object(), 30, 30, 1800},
        {{{"cada_seg", 10}}, 30, 30, 30},
        {{{"cada_seg", 10}}, 60, 60, 60},
        {{{"cada_seg", "x"}, {"cada", 2}}, 30, 30, 1800},
        {{{"cada", "x"}}, 60, 60, 3600},
        {{{"cada", nullptr}}, 60, 60, 3600},
        {{{"cada", 1e18}}, 30, 30, 9223372036854775807LL},  // saturates, never wraps
    };
    for (auto& c : casos)
        EXPECT_EQ(seg_intervalo(c.d, c.minimo, c.defecto_min), c.esperado) << c.d.dump();
}

// 08:07:13 is second 29233; the next multiple of 900 is 29700, which is 08:15:00. Steps of 30 and
// 0 act as 60. With 7 hours, 22:00 leads to hour 28, 04:00 of the next day, but asked from
// midnight on the count starts again and gives 07:00.
TEST(ProximaHora, multiplos_contados_desde_la_medianoche) {
    struct Caso {
        Momento ahora;
        double cada_seg;
        std::string esperado;
    } casos[] = {
        {en(0, "08:07:13"), 900, "0 08:15:00"},      {en(0, "08:15:00"), 900, "0 08:30:00"},
        {en(0, "08:14:59.9"), 900, "0 08:15:00"},    {en(0, "08:07:13"), 30, "0 08:08:00"},
        {en(0, "08:07:13"), 0, "0 08:08:00"},        {en(0, "08:00:10"), 90, "0 08:01:30"},
        {en(0, "08:00:10"), 90.9, "0 08:01:30"},     {en(0, "23:50"), 3600, "1 00:00:00"},
        {en(0, "22:00"), 7 * 3600, "1 04:00:00"},  // the last step of the day is lost
        {en(1, "00:00:00"), 7 * 3600, "1 07:00:00"}, {en(1, "00:00:01"), 7 * 3600, "1 07:00:00"},
        {en(6, "23:59:59.5"), 60, "7 00:00:00"},
    };
    for (auto& c : casos)
        EXPECT_EQ(dicho(proxima_hora(c.ahora, c.cada_seg)), c.esperado)
            << c.ahora.hhmmss() << " cada " << c.cada_seg;
}

}  // namespace
}  // namespace ondivox
