/*
 * Checks the search for the next slot that no no-talk window holds, for sections and for ads. The
 * search takes a slot from the schedule, asks a rule whether it is held and, if so, goes on from
 * the end that the rule returned. The tests use the real rules, driven by settings, and also
 * hand-made ones that count the questions or return broken ends. Results are compared as text with
 * the day number first, so a jump past midnight shows.
 */
#include "schedule/proxima_libre.h"

#include <gtest/gtest.h>

#include "schedule/horarios.h"
#include "tests/schedule/semana.h"

namespace ondivox {
namespace {

using pruebas::dicho;
using pruebas::en;

// Has no `dias`, so it applies every day.
Json ventana_libre(const char* desde, const char* hasta) {
    return {{"desde", desde}, {"hasta", hasta}};
}

// Hourly from 08:00 to 20:00.
Json cada_hora(Json pausas = Json::array()) {
    return {
        {"activo", true},
        {"horario", {{"tipo", "intervalo"}, {"desde", "08:00"}, {"hasta", "20:00"}, {"cada", 60}}},
        {"pausas", pausas}};
}

// A slot that falls exactly on the end of a window is free unless another window holds it. With
// 12:00 to 13:00 and 13:00 to 15:30, the search goes from 12:00 to 13:00, is held again, continues
// from 15:30 and finds 16:00.
TEST(ProximaProg, salta_al_final_de_la_ventana_que_retiene_la_hora) {
    const Json nada = Json::object();
    // From minute 50 to minute 5 the slots on the hour are held and those at half past are free,
    // so 12:00 is passed over for 12:30.
    const Json excluir = {
        {"excluir_hora", {{"activo", true}, {"programacion", true}, {"desde", 50}, {"hasta", 5}}}};
    const Json turno_noche = {
        {"turnos", {{"activo", true}, {"pausas", Json::array({ventana_libre("19:30", "07:00")})}}}};
    Json lista_23 = {{"activo", true},
                     {"horario", {{"horas", {"07:00", "23:00", "23:30"}}}},
                     {"pausas", Json::array({ventana_libre("22:00", "06:00")})}};
    Json media_hora = cada_hora();
    media_hora["horario"]["cada"] = 30;
    struct Caso {
        const char* que;
        Json seccion;
        Json ajustes;
        Momento desde;
        std::string esperado;
    } casos[] = {
        {"sin ventanas", cada_hora(), nada, en(0, "11:30"), "0 12:00:00"},
        {"ventana propia", cada_hora(Json::array({ventana_libre("12:00", "13:00")})), nada,
         en(0, "11:30"), "0 13:00:00"},
        {"dos ventanas seguidas",
         cada_hora(Json::array({ventana_libre("12:00", "13:00"), ventana_libre("13:00", "15:30")})),
         nada, en(0, "11:30"), "0 16:00:00"},
        {"el fin cae entre dos horas", cada_hora(Json::array({ventana_libre("11:45", "12:20")})),
         nada, en(0, "11:30"), "0 13:00:00"},
        {"cruza la medianoche", lista_23, nada, en(0, "22:30"), "1 07:00:00"},
        {"rango de cada hora", media_hora, excluir, en(0, "11:30"), "0 12:30:00"},
        {"turnos hasta el dia siguiente", cada_hora(), turno_noche, en(0, "19:10"), "1 08:00:00"},
        {"inactivo", Json{{"activo", false}}, nada, en(0, "11:30"), "nada"},
    };
    for (auto& c : casos)
        EXPECT_EQ(dicho(proxima_prog(c.seccion, c.desde, c.ajustes)), c.esperado) << c.que;
}

// The default range holds 23:59 until 00:05, and that end belongs to the next day. The slot at
// 00:01 is skipped as well, which leaves 00:06 of day 1.
TEST(ProximaProg, el_rango_de_las_23_59_termina_al_dia_siguiente) {
    Json s = {{"activo", true}, {"horario", {{"horas", {"23:59", "00:01", "00:06"}}}}};
    Json excluir = {{"excluir_hora", {{"activo", true}, {"programacion", true}}}};
    EXPECT_EQ(dicho(proxima_prog(s, en(0, "23:00"), excluir)), "1 00:06:00");
}

TEST(ProximaProg, se_rinde_tras_80_horas_retenidas) {
    int preguntas = 0;
    ReglaBloqueo siempre = [&](const Json&, const Momento& m) -> FinDePausa {
        ++preguntas;
        // Each end is one minute later, exactly on the next slot, so one question is asked for
        // each slot.
        return m.mas(60).hhmm();
    };
    Json cada_minuto = {{"activo", true},
                        {"horario", {{"tipo", "intervalo"}, {"todo_dia", true}, {"cada", 1}}}};
    EXPECT_EQ(dicho(proxima_prog(cada_minuto, en(0, "10:00"), siempre)), "nada");
    EXPECT_EQ(preguntas, MAX_SALTOS);

    // The same with real windows that hold every hour of the day.
    Json todo_el_dia =
        cada_hora(Json::array({ventana_libre("00:00", "12:00"), ventana_libre("12:00", "00:00")}));
    EXPECT_EQ(dicho(proxima_prog(todo_el_dia, en(0, "10:00"), Json::object())), "nada");
    // 79 blocked slots and then a free one is still found.
    int n = 0;
    // Holds the slots from 10:01 to 11:19, which are 79, and frees the one at 11:20.
    ReglaBloqueo setenta_y_nueve = [&](const Json&, const Momento& m) -> FinDePausa {
        if (++n < MAX_SALTOS) return m.mas(60).hhmm();
        return std::nullopt;
    };
    EXPECT_EQ(dicho(proxima_prog(cada_minuto, en(0, "10:00"), setenta_y_nueve)), "0 11:20:00");
}

// An end that cannot be read as an hour gives no point to go on from, so the search returns
// nothing.
TEST(ProximaProg, un_fin_que_no_es_una_hora_no_rompe_nada) {
    for (const char* malo : {"24:00", "", "mañana", "12:75"}) {
        ReglaBloqueo roto = [&](const Json&, const Momento&) -> FinDePausa {
            return std::string(malo);
        };
        EXPECT_EQ(dicho(proxima_prog(cada_hora(), en(0, "10:00"), roto)), "nada") << malo;
    }
}

TEST(ProximaAnuncio, los_turnos_no_retienen_un_anuncio_y_a_una_seccion_si) {
    Json ajustes = {
        {"turnos", {{"activo", true}, {"pausas", Json::array({ventana_libre("12:00", "14:00")})}}},
        {"excluir_hora", {{"activo", true}, {"publicidad", true}, {"desde", 0}, {"hasta", 1}}}};
    Json registro = cada_hora();
    // Slots at half past stay clear of the hourly range, which holds only minute 0. The ad then
    // gets 12:30 although the shift window covers it, while the section waits for 14:30.
    registro["horario"]["desde"] = "08:30";
    EXPECT_EQ(dicho(proxima_anuncio(registro, en(0, "11:45"), ajustes)), "0 12:30:00");
    EXPECT_EQ(dicho(proxima_prog(registro, en(0, "11:45"), ajustes)), "0 14:30:00");
    // The ad's own windows and the hourly range marked for ads do hold it.
    registro["pausas"] = Json::array({ventana_libre("12:30", "13:00")});
    EXPECT_EQ(dicho(proxima_anuncio(registro, en(0, "11:45"), ajustes)), "0 13:30:00");
    // Here every slot falls on minute 0, inside the range marked for ads, so the search runs out
    // without finding one.
    Json en_punto = cada_hora();
    EXPECT_EQ(dicho(proxima_anuncio(en_punto, en(0, "11:45"), ajustes)), "nada");
}

}  // namespace
}  // namespace ondivox
