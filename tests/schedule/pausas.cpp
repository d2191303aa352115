/*
 * Checks the functions that tell whether a moment falls in a no-talk window and when that window
 * ends. Tables pair JSON windows or settings with a moment of a model week, where day 0 is a
 * Monday, and compare the returned end as text. The tests go from a bare list of windows to the
 * minutes excluded in each hour and the windows of the shifts, and end with the three functions
 * that combine these sources. There the order of asking matters, because the first source that
 * holds the moment supplies the end.
 */
#include "schedule/pausas.h"

#include <gtest/gtest.h>

#include "tests/schedule/semana.h"

namespace ondivox {
namespace {

using pruebas::en;

// Turns "no window" into the word "nada", so a table can expect an end or its absence in one
// string column.
std::string fin(const FinDePausa& f) {
    return f.value_or("nada");
}

// A null `dias` leaves the key out altogether, which keeps a window without days distinct from one
// with an empty list.
Json ventana(const char* desde, const char* hasta, Json dias = nullptr) {
    Json v = {{"desde", desde}, {"hasta", hasta}};
    if (!dias.is_null()) v["dias"] = dias;
    return v;
}

// A window includes its start and excludes its end: 12:00 is held until 13:00, and 13:00 itself is
// free. When the end is earlier than the start, the window runs past midnight but keeps the
// weekday it began on. So 22:00 to 06:00 on day 4 holds 03:00 of day 5, not 03:00 of day 4. An
// empty `dias` list allows every day, while a list with no usable entry, such as "2" as text and
// 9, allows none.
TEST(EnPausa, ventanas_del_dia_y_que_cruzan_la_medianoche) {
    Json mediodia = Json::array({ventana("12:00", "13:00")});
    Json viernes_noche = Json::array({ventana("22:00", "06:00", {4})});
    Json domingo_noche = Json::array({ventana("23:00", "01:00", {6})});
    struct Caso {
        Json pausas;
        Momento m;
        std::string esperado;
    } casos[] = {
        {mediodia, en(0, "11:59:59"), "nada"},
        {mediodia, en(0, "12:00"), "13:00"},
        {mediodia, en(0, "12:59:59"), "13:00"},
        {mediodia, en(0, "13:00"), "nada"},
        {viernes_noche, en(4, "22:00"), "06:00"},
        {viernes_noche, en(4, "23:00"), "06:00"},
        {viernes_noche, en(5, "03:00"), "06:00"},  // belongs to Friday, where it starts
        {viernes_noche, en(5, "05:59"), "06:00"},
        {viernes_noche, en(5, "06:00"), "nada"},
        {viernes_noche, en(4, "03:00"), "nada"},
        {viernes_noche, en(5, "23:00"), "nada"},
        {domingo_noche, en(7, "00:30"), "01:00"},  // Sunday comes before Monday
        {domingo_noche, en(0, "23:30"), "nada"},
        {Json::array({ventana("10:00", "12:00", {2})}), en(2, "11:00"), "12:00"},
        {Json::array({ventana("10:00", "12:00", {2})}), en(3, "11:00"), "nada"},
        {Json::array({ventana("10:00", "12:00", Json::array())}), en(3, "11:00"), "12:00"},
        {Json::array({ventana("10:00", "12:00", {"2", 9})}), en(2, "11:00"), "nada"},
        // The first window that holds the moment gives the end.
        {Json::array({ventana("10:00", "12:00"), ventana("09:00", "11:00")}), en(0, "10:30"),
         "12:00"},
        {Json::array({ventana("10:00", "12:00"), ventana("09:00", "11:00")}), en(0, "09:30"),
         "11:00"},
    };
    // The rows have no names, so the message prints the windows and the time to identify the one
    // that failed.
    for (auto& c : casos)
        EXPECT_EQ(fin(en_pausa(c.pausas, c.m)), c.esperado)
            << c.pausas.dump() << " " << c.m.hhmmss();
}

// Each bad window would seem to cover 10:30 or sits beside it, so a lenient reading of the hours
// would show up as an end. Equal ends count as empty, and hours need two digits, a value up to
// 23:59 and no seconds.
TEST(EnPausa, las_ventanas_mal_formadas_no_retienen_nada_y_no_tapan_a_las_demas) {
    Json malas = {
        ventana("10:00", "10:00"),
        ventana("9:00", "12:00"),
        ventana("09:00", "24:00"),
        ventana("24:00", "12:00"),
        ventana("09:00", "12:75"),
        ventana("09:00:00", "12:00"),
        {{"desde", 900}, {"hasta", "12:00"}},
        {{"desde", "09:00"}},
        "09:00-12:00",
        nullptr,
    };
    // Each bad window is tried twice: alone, where it must hold nothing, and ahead of a good one,
    // whose end of 11:00 must still be found.
    for (auto& v : malas) {
        EXPECT_EQ(fin(en_pausa(Json::array({v}), en(0, "10:30"))), "nada") << v.dump();
        EXPECT_EQ(fin(en_pausa(Json::array({v, ventana("10:00", "11:00")}), en(0, "10:30"))),
                  "11:00")
            << v.dump();
    }
    EXPECT_EQ(fin(en_pausa(ventana("10:00", "11:00"), en(0, "10:30"))), "nada");  // not a list
    EXPECT_EQ(fin(en_pausa(nullptr, en(0, "10:30"))), "nada");
}

// The range wraps round the hour when its start is the larger number. With 58 and 5, 10:58 ends at
// 11:05 and 23:59 ends at 00:05. Values outside 0 to 59 are reduced modulo 60, so -2 and 65 become
// 58 and 5, and 90 with 30 becomes an empty range. Numeric text counts as a number, and 20.7 is
// cut to 20.
TEST(EnExcluirHora, rango_de_minutos_de_cada_hora) {
    // With only the switch present, both ends take their defaults, 58 and 5.
    Json defecto = {{"activo", true}};
    Json diez_veinte = {{"activo", true}, {"desde", 10}, {"hasta", 20}};
    struct Caso {
        Json excluir;
        Momento m;
        std::string esperado;
    } casos[] = {
        {defecto, en(0, "10:57:59"), "nada"},
        {defecto, en(0, "10:58"), "11:05"},
        {defecto, en(0, "10:58:30"), "11:05"},
        {defecto, en(0, "11:04:59"), "11:05"},
        {defecto, en(0, "11:05"), "nada"},
        {defecto, en(0, "23:59"), "00:05"},
        {defecto, en(0, "00:00"), "00:05"},
        {{{"activo", false}}, en(0, "10:59"), "nada"},
        {{{"desde", 58}}, en(0, "10:59"), "nada"},
        {diez_veinte, en(0, "10:15"), "10:20"},
        {diez_veinte, en(0, "10:09"), "nada"},
        {diez_veinte, en(0, "10:20"), "nada"},
        {{{"activo", true}, {"desde", -2}, {"hasta", 65}}, en(0, "10:58"), "11:05"},
        {{{"activo", true}, {"desde", -2}, {"hasta", 65}}, en(0, "10:57"), "nada"},
        {{{"activo", true}, {"desde", "15"}, {"hasta", 20.7}}, en(0, "10:16"), "10:20"},
        {{{"activo", true}, {"desde", 30}, {"hasta", 30}}, en(0, "10:30"), "nada"},
        {{{"activo", true}, {"desde", 90}, {"hasta", 30}}, en(0, "10:30"), "nada"},
        // A value that is not a number puts both ends back to 58 and 5.
        {{{"activo", true}, {"desde", "x"}, {"hasta", 20}}, en(0, "10:10"), "nada"},
        {{{"activo", true}, {"desde", "x"}, {"hasta", 20}}, en(0, "10:59"), "11:05"},
        {{{"activo", true}, {"desde", nullptr}}, en(0, "10:59"), "11:05"},
    };
    // Both flags are false here, so the marks for sections and ads play no part and only the range
    // itself is tested.
    for (auto& c : casos) {
        Json ajustes = {{"excluir_hora", c.excluir}};
        EXPECT_EQ(fin(en_excluir_hora(c.m, false, false, ajustes)), c.esperado)
            << c.excluir.dump() << " " << c.m.hhmmss();
    }
    EXPECT_EQ(fin(en_excluir_hora(en(0, "10:59"), false, false, Json::object())), "nada");
}

// The first flag asks on behalf of a section and the second on behalf of an ad. Each depends on
// its own mark alone, so all four combinations are tried; with neither flag the range applies
// whatever the marks say.
TEST(EnExcluirHora, las_secciones_y_los_anuncios_solo_cuando_se_marca) {
    Momento m = en(0, "10:59");
    for (bool prog : {false, true}) {
        for (bool publi : {false, true}) {
            Json ajustes = {{"excluir_hora",
                             {{"activo", true}, {"programacion", prog}, {"publicidad", publi}}}};
            EXPECT_EQ(fin(en_excluir_hora(m, false, false, ajustes)), "11:05");
            EXPECT_EQ(fin(en_excluir_hora(m, true, false, ajustes)), prog ? "11:05" : "nada");
            EXPECT_EQ(fin(en_excluir_hora(m, false, true, ajustes)), publi ? "11:05" : "nada");
        }
    }
}

// The windows of the shifts are asked before the common ones. At 10:45 both 10:30 to 12:00 and
// 09:00 to 13:00 hold, and the shift's 12:00 wins. A shift is off only with an explicit false: a
// missing or null `activo` leaves it on, and an entry that is not an object is passed over.
TEST(SilencioTurnos, ventanas_de_cada_turno_encendido_y_luego_las_comunes) {
    Json turnos = {
        {"activo", true},
        {"lista",
         {
             {{"activo", false}, {"pausas", Json::array({ventana("10:00", "11:00")})}},
             {{"persona_id", "no-existe"}, {"pausas", Json::array({ventana("10:30", "12:00")})}},
             {{"activo", nullptr}, {"pausas", Json::array({ventana("08:00", "08:30")})}},
             "no es un turno",
         }},
        {"pausas", Json::array({ventana("09:00", "13:00")})},
    };
    struct Caso {
        Momento m;
        std::string esperado;
    } casos[] = {
        {en(0, "10:15"), "13:00"},  // the switched-off shift holds nothing
        {en(0, "10:45"), "12:00"},  // a shift holds whether or not its persona is on air
        {en(0, "08:15"), "08:30"}, {en(0, "12:30"), "13:00"}, {en(0, "13:30"), "nada"},
    };
    for (auto& c : casos)
        EXPECT_EQ(fin(silencio_turnos(c.m, {{"turnos", turnos}})), c.esperado) << c.m.hhmm();
    // The main switch silences the common windows as well as those of the shifts.
    turnos["activo"] = false;
    EXPECT_EQ(fin(silencio_turnos(en(0, "10:45"), {{"turnos", turnos}})), "nada");
}

// Every kind of window holds 10:59 here, each with its own end, so the end tells which
// was asked first.
TEST(Bloqueos, el_orden_de_las_pruebas_fija_el_fin) {
    Json ajustes_base = {
        {"excluir_hora", {{"activo", true}}},  // ends 11:05
        {"turnos", {{"activo", true}, {"pausas", Json::array({ventana("10:00", "11:30")})}}},
    };
    // Works on a copy, so the marks set for one row do not leak into the next.
    auto ajustes = [&](bool prog, bool publi) {
        Json a = ajustes_base;
        a["excluir_hora"]["programacion"] = prog;
        a["excluir_hora"]["publicidad"] = publi;
        return a;
    };
    Json propias = {{"pausas", Json::array({ventana("10:30", "12:00")})}};
    Json sin_pausas = Json::object();
    Momento m = en(0, "10:59");
    // The calls run while the table is being built, so each row already carries its result. Later
    // moments peel off one source at a time: at 11:10 the hourly range is over, and at 11:40 the
    // shift window is too.
    struct Caso {
        const char* prueba;
        FinDePausa obtenido;
        std::string esperado;
    } casos[] = {
        {"anunciador: rango horario primero", pausa_activa(propias, m, ajustes(false, false)),
         "11:05"},
        {"anunciador: luego turnos", pausa_activa(propias, en(0, "11:10"), ajustes(false, false)),
         "11:30"},
        {"anunciador: luego las suyas",
         pausa_activa(propias, en(0, "11:40"), ajustes(false, false)), "12:00"},
        {"seccion: las suyas primero", bloqueo_prog(propias, m, ajustes(true, false)), "12:00"},
        {"seccion: luego el rango", bloqueo_prog(sin_pausas, m, ajustes(true, false)), "11:05"},
        {"seccion: rango sin programacion", bloqueo_prog(sin_pausas, m, ajustes(false, false)),
         "11:30"},
        {"anuncio: los suyos primero", bloqueo_anuncio(propias, m, ajustes(false, true)), "12:00"},
        {"anuncio: luego el rango", bloqueo_anuncio(sin_pausas, m, ajustes(false, true)), "11:05"},
        {"anuncio: nunca los turnos", bloqueo_anuncio(sin_pausas, m, ajustes(false, false)),
         "nada"},
    };
    for (auto& c : casos) EXPECT_EQ(fin(c.obtenido), c.esperado) << c.prueba;
}

}  // namespace
}  // namespace ondivox
