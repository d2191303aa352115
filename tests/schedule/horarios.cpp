/*
 * Checks how a stored schedule becomes a step in seconds, then the list of a day's times, and from
 * these the next moment to act after a given one. Most tests run a table of records against
 * expected results, and print the record that fails. The day lists come from a cache shared by the
 * whole process, so the tests on it measure growth from whatever count they find. Moments are
 * written as a day number and a time, where day 7 is day 0 a week later.
 */
#include "schedule/horarios.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "tests/schedule/semana.h"

namespace ondivox {
namespace {

using pruebas::dicho;
using pruebas::en;

// Wraps interval fields in an active record without "dias", which therefore holds on every day.
// The fields are taken by value, so adding "tipo" leaves the caller's untouched.
Json intervalo(Json campos) {
    campos["tipo"] = "intervalo";
    return {{"activo", true}, {"horario", campos}};
}

// "cada_seg" is in seconds and wins over "cada", in minutes: 10 gives 600. Zero, null or an empty
// text in "cada_seg" passes the choice on to "cada", but a value that cannot be read gives the
// default of 1800 without trying "cada". Results under 30 are raised to 30.
TEST(SegundosIntervalo, paso_de_cada_forma_de_guardarlo) {
    struct Caso {
        Json horario;
        long long paso;
    } casos[] = {
        {Json::object(), 1800},
        {{{"cada", 10}}, 600},
        {{{"cada_seg", 150}}, 150},
        {{{"cada_seg", 150}, {"cada", 10}}, 150},
        {{{"cada_seg", 0}, {"cada", 10}}, 600},
        {{{"cada_seg", nullptr}, {"cada", 5}}, 300},
        {{{"cada_seg", ""}, {"cada", 5}}, 300},
        {{{"cada_seg", "90"}}, 90},
        {{{"cada_seg", 150.9}}, 150},  // cut toward zero
        {{{"cada_seg", 10}}, 30},      // raised to the least step
        {{{"cada_seg", -100}}, 30},
        {{{"cada", 0.5}}, 30},
        {{{"cada_seg", "abc"}, {"cada", 10}}, 1800},
        {{{"cada", "x"}}, 1800},
        {{{"cada", nullptr}}, 1800},
        {{{"cada_seg", Json::array({1})}}, 1800},
    };
    for (auto& c : casos) EXPECT_EQ(segundos_intervalo(c.horario), c.paso) << c.horario.dump();
    // A step too long for any day does not wrap round.
    EXPECT_GE(segundos_intervalo({{"cada", 1e17}}), 86400);
}

// Both ends count, so the size is the span divided by the step, rounded down, plus one: 07:00 to
// 22:00 is 54000 s, and 54000 / 150 + 1 = 361. A whole day stops before 24:00, so hourly steps
// give 24 and not 25. Steps of whole minutes are written here as HH:MM, the others with seconds.
TEST(HorariosDelDia, listas_de_intervalo) {
    struct Caso {
        Json horario;
        size_t cuantas;
        std::string primera, ultima;
    } casos[] = {
        {{{"desde", "07:00"}, {"hasta", "22:00"}, {"cada", 30}}, 31, "07:00", "22:00"},
        {{{"desde", "07:00"}, {"hasta", "22:00"}, {"cada_seg", 150}}, 361, "07:00:00", "22:00:00"},
        {{{"todo_dia", true}, {"cada", 60}}, 24, "00:00", "23:00"},
        {{{"todo_dia", true}, {"cada_seg", 30}}, 2880, "00:00:00", "23:59:30"},
        {{{"todo_dia", true}, {"cada", 90}, {"desde", "basura"}}, 16, "00:00", "22:30"},
        {{{"cada", 30}}, 31, "07:00", "22:00"},  // 07:00 to 22:00 when absent
        {{{"desde", "7:00"}, {"hasta", "8:0"}, {"cada", 30}}, 3, "07:00", "08:00"},
        {{{"desde", "00:00"}, {"hasta", "00:01"}, {"cada_seg", 10}}, 3, "00:00:00", "00:01:00"},
        {{{"desde", "10:00"}, {"hasta", "10:00"}, {"cada", 30}}, 1, "10:00", "10:00"},
        {{{"desde", "23:00"}, {"hasta", "23:59"}, {"cada", 1e17}}, 1, "23:00", "23:00"},
    };
    for (auto& c : casos) {
        ListaHoras l = horarios_del_dia(intervalo(c.horario));
        // Has to be an ASSERT: front() and back() on an empty list would be undefined behaviour.
        ASSERT_EQ(l->size(), c.cuantas) << c.horario.dump();
        EXPECT_EQ(l->front(), c.primera) << c.horario.dump();
        EXPECT_EQ(l->back(), c.ultima) << c.horario.dump();
    }
    EXPECT_EQ(
        *horarios_del_dia(intervalo({{"desde", "08:00"}, {"hasta", "08:05"}, {"cada_seg", 100}})),
        (std::vector<std::string>{"08:00:00", "08:01:40", "08:03:20", "08:05:00"}));
}

// A bound that is present but wrong, null included, empties the list; the defaults of 07:00 and
// 22:00 stand in only for an absent one. One-digit hours are accepted, but not a blank, a missing
// minute part or seconds.
TEST(HorariosDelDia, intervalos_sin_horas) {
    Json sin_horas[] = {
        {{"desde", "22:00"}, {"hasta", "02:00"}},  // never past midnight
        {{"desde", "24:00"}, {"hasta", "23:00"}},
        {{"desde", "08:00"}, {"hasta", "12:75"}},
        {{"desde", nullptr}},
        {{"hasta", 22}},
        {{"desde", "08:00:00"}},
        {{"desde", "8"}},
        {{"desde", " 8:00"}},
        {{"desde", "108:00"}},
    };
    for (auto& h : sin_horas) EXPECT_TRUE(horarios_del_dia(intervalo(h))->empty()) << h.dump();
}

TEST(HorariosDelDia, lista_de_horas_validas_sin_repetir_y_ordenada) {
    auto lista = [](Json horas) {
        return *horarios_del_dia({{"horario", {{"tipo", "lista"}, {"horas", horas}}}});
    };
    using V = std::vector<std::string>;
    // Stricter than the bounds of an interval: "8:30" is dropped here for lacking its zero, while
    // an interval may start at "7:00".
    EXPECT_EQ(lista({"12:00", "08:00", "8:30", "12:00"}), (V{"08:00", "12:00"}));
    // Right shape but no time of day, other shapes and other types: left out, the rest kept.
    EXPECT_EQ(
        lista({"24:00", "12:75", "23:59", "12:00:00", " 09:00", 900, nullptr, "00:00", "٠٩:٠٠"}),
        (V{"00:00", "23:59"}));
    // A single text in place of the array is not taken as a list of one.
    EXPECT_TRUE(lista("08:00").empty());
    // Without a tipo the record is a list; without a schedule it has no times at all.
    EXPECT_EQ(*horarios_del_dia({{"horario", {{"horas", {"09:00"}}}}}), V{"09:00"});
    EXPECT_TRUE(horarios_del_dia({{"activo", true}})->empty());
    EXPECT_TRUE(horarios_del_dia({{"horario", "09:00"}})->empty());
}

TEST(HorariosDelDia, la_cache_reparte_la_misma_lista_y_se_vacia_pasadas_200) {
    // An odd step, unlikely to be cached already by another test. It gives 3600 / 61 = 59 whole
    // steps, so 60 times.
    Json a = intervalo({{"desde", "06:00"}, {"hasta", "07:00"}, {"cada_seg", 61}});
    ListaHoras primera = horarios_del_dia(a);
    // Compares pointers, not contents: the second call must hand out the very same list.
    EXPECT_EQ(horarios_del_dia(a).get(), primera.get());
    // Another raw value is another key, even when it means the same step.
    Json b = intervalo({{"desde", "06:00"}, {"hasta", "07:00"}, {"cada_seg", "61"}});
    EXPECT_NE(horarios_del_dia(b).get(), primera.get());
    EXPECT_EQ(*horarios_del_dia(b), *primera);

    // Earlier tests may have left entries in the cache, so only the difference means anything.
    size_t antes = entradas_cache_horarios();
    horarios_del_dia(intervalo({{"desde", "25:00"}}));
    EXPECT_EQ(entradas_cache_horarios(), antes) << "an invalid interval is not cached";

    bool vaciada = false;
    size_t mayor = 0;
    // Each turn brings a new key. From any starting count, 450 of them are enough to fill the
    // cache and empty it twice.
    for (int i = 0; i < 450; ++i) {
        size_t previas = entradas_cache_horarios();
        horarios_del_dia(
            intervalo({{"desde", "06:00"}, {"hasta", "06:30"}, {"cada_seg", 1000 + i}}));
        size_t ahora = entradas_cache_horarios();
        mayor = std::max(mayor, ahora);
        // The limit is looked at before adding: with 201 entries the cache is cleared and the new
        // list goes in alone, leaving 1. That is why the largest count seen is 201 and not 200.
        if (ahora == 1) {
            EXPECT_EQ(previas, 201u);
            vaciada = true;
        } else {
            EXPECT_EQ(ahora, previas + 1);
        }
    }
    EXPECT_TRUE(vaciada);
    EXPECT_EQ(mayor, 201u);
    // A list handed out before the cache was emptied stays whole.
    EXPECT_EQ(primera->size(), 60u);
}

// The 250 different steps exceed what the cache holds, so it is emptied while other threads are
// still using lists they got from it.
TEST(HorariosDelDia, la_cache_se_comparte_entre_hilos) {
    std::vector<std::thread> hilos;
    // One counter per thread, so they need no lock; they are read only after every thread has been
    // joined.
    std::vector<size_t> malos(8, 0);
    for (int h = 0; h < 8; ++h) {
        hilos.emplace_back([h, &malos] {
            for (int i = 0; i < 600; ++i) {
                int paso = 300 + (i + h) % 250;  // overlapping keys, past the cache's size
                auto l = horarios_del_dia(
                    intervalo({{"desde", "10:00"}, {"hasta", "11:00"}, {"cada_seg", paso}}));
                // Integer division gives the expected size: a step of 300 has 13 times in the
                // hour, one of 549 has 7.
                if (l->size() != static_cast<size_t>(3600 / paso + 1)) ++malos[h];
            }
        });
    }
    for (auto& t : hilos) t.join();
    for (size_t m : malos) EXPECT_EQ(m, 0u);
}

TEST(Proxima, siguiente_hora_estrictamente_despues_del_segundo) {
    Json lista = {{"activo", true}, {"horario", {{"horas", {"08:00", "12:00"}}}}};
    // A copy of the list record with whole top-level fields replaced, so that each case shows only
    // what differs.
    auto con = [&](Json cambios) {
        Json r = lista;
        r.update(cambios);
        return r;
    };
    Json cada150 = intervalo({{"desde", "07:00"}, {"hasta", "22:00"}, {"cada_seg", 150}});
    Json todo = intervalo({{"todo_dia", true}, {"cada", 60}});
    struct Caso {
        Json registro;
        Momento desde;
        std::string esperado;
    } casos[] = {
        {lista, en(0, "07:59:59"), "0 08:00:00"},
        {lista, en(0, "07:59:59.7"), "0 08:00:00"},  // whole seconds in the result
        {lista, en(0, "08:00:00"), "0 12:00:00"},    // not the slot of this very second
        {lista, en(0, "08:00:00.9"), "0 12:00:00"},
        {lista, en(0, "12:00:01"), "1 08:00:00"},
        {con({{"dias", {0}}}), en(0, "13:00"), "7 08:00:00"},  // the eighth day
        {con({{"dias", {0}}}), en(0, "07:00"), "0 08:00:00"},
        {con({{"dias", {0}}}), en(6, "23:00"), "7 08:00:00"},
        {con({{"dias", {6}}}), en(0, "09:00"), "6 08:00:00"},
        {con({{"dias", {2.0}}}), en(0, "09:00"), "2 08:00:00"},
        {con({{"dias", Json::array()}}), en(0, "13:00"), "1 08:00:00"},
        {con({{"dias", nullptr}}), en(0, "13:00"), "1 08:00:00"},
        {con({{"dias", {7, -1, "3", true, 2.5}}}), en(0, "07:00"), "nada"},  // no weekday
        {con({{"dias", "0,1"}}), en(0, "07:00"), "nada"},
        {con({{"activo", false}}), en(0, "07:00"), "nada"},
        {con({{"activo", nullptr}}), en(0, "07:00"), "nada"},
        {con({{"horario", {{"horas", Json::array()}}}}), en(0, "07:00"), "nada"},
        {cada150, en(0, "07:01:00"), "0 07:02:30"},
        {cada150, en(0, "22:00:00"), "1 07:00:00"},
        {cada150, en(0, "06:00"), "0 07:00:00"},
        {todo, en(0, "23:30"), "1 00:00:00"},
        {todo, en(0, "23:00:00"), "1 00:00:00"},
    };
    // An absent, null or empty "dias" means every day, but one that holds no valid weekday means
    // none. 2.0 counts as day 2, while 2.5, true and "3" do not. With only day 0 chosen and its
    // times past, the search must reach day 7, one beyond the other six.
    for (auto& c : casos)
        EXPECT_EQ(dicho(proxima(c.registro, c.desde)), c.esperado)
            << c.registro.dump() << " desde " << dicho(c.desde);
}

}  // namespace
}  // namespace ondivox
