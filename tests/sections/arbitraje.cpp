/*
 * Checks how the air is shared between the scheduled sections and the automatic announcer.
 * prog_ocupado is asked with a margin, settings and a moment, and answers from the shared PROG and
 * PENDIENTES state or from the timetable in those settings. ceder_automatico cancels the
 * announcer's waiting items, with some exceptions, and logs them, while seg_programado tells
 * whether a section has a usable hour. The tests write to the shared objects directly, without a
 * dispatcher, so they start and end with them emptied.
 */
#include "sections/arbitraje.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/tiempo.h"
#include "sections/estado_prog.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/schedule/semana.h"

namespace ondivox {
namespace {

using pruebas::en;

// PROG and PENDIENTES outlive a test, so they are emptied on both sides of it. GoogleTest builds
// the member store before SetUp and destroys it after TearDown, so both cleanings happen while it
// exists.
class Arbitraje : public ::testing::Test {
  protected:
    void SetUp() override { limpiar(); }
    void TearDown() override { limpiar(); }
    static void limpiar() {
        PROG.poner(EstadoProg{});
        PENDIENTES.con([](auto& items) { items.clear(); });
    }
    static std::shared_ptr<Pendiente> pendiente(const std::string& tipo, const std::string& texto) {
        auto p = Pendiente::crear(tipo, texto, "entre", std::nullopt, "");
        PENDIENTES.con([&](auto& items) { items.push_back(p); });
        return p;
    }
    static Json historial() { return leer_json("historial", Json::array()); }

    pruebas::AlmacenDePrueba almacen;
};

Json seccion(Json horario, Json pausas = Json::array()) {
    return {{"activo", true}, {"horario", horario}, {"pausas", pausas}};
}
Json a_las_12() {
    return seccion({{"horas", {"12:00"}}});
}
// `mas` is merged at the top level only: a `programacion` key in it would replace the section just
// built instead of adding to it.
Json con(const char* clave, Json conf, Json mas = Json::object()) {
    Json a = {{"programacion", {{clave, conf}}}};
    a.update(mas);
    return a;
}

TEST_F(Arbitraje, una_seccion_en_obra_en_cola_o_esperando_el_aire_ocupa_siempre) {
    // With margin 0 and empty settings no timetable can answer, so a true result comes from the
    // shared state alone.
    const Json nada = Json::object();
    const Momento m = en(0, "10:00");
    EXPECT_FALSE(prog_ocupado(0, nada, m));

    PROG.con([](EstadoProg& p) { p.trabajando.insert("clima"); });
    EXPECT_TRUE(prog_ocupado(0, nada, m));
    limpiar();
    PROG.con([](EstadoProg& p) { p.cola = 1; });  // a worker waits for its turn
    EXPECT_TRUE(prog_ocupado(0, nada, m));
    limpiar();

    // The text is the same in all the cases, so only the type decides. It must match exactly:
    // "Programacion" without its accent does not occupy.
    struct Caso {
        const char* tipo;
        bool ocupa;
    } casos[] = {
        {tipos::PROGRAMACION, true},
        {tipos::PROGRAMACION_MANUAL, true},
        {tipos::LOCUTOR_AUTOMATICO, false},
        {tipos::PUBLICIDAD, false},
        {"Programacion", false},
        {"", false},
    };
    for (auto& c : casos) {
        pendiente(c.tipo, "[Clima] Sol");
        EXPECT_EQ(prog_ocupado(0, nada, m), c.ocupa) << c.tipo;
        limpiar();
    }
}

TEST_F(Arbitraje, una_seccion_que_toca_pronto_ocupa_con_margen) {
    // Both minute intervals have a slot at 12:00: from 07:00 it is 300 minutes, 20 steps of 15 or
    // 10 steps of 30. At 11:58 only the 30-minute one occupies, so the difference is the frequency
    // and not a missing slot.
    const Json cada_15 =
        seccion({{"tipo", "intervalo"}, {"desde", "07:00"}, {"hasta", "22:00"}, {"cada", 15}});
    const Json cada_30 =
        seccion({{"tipo", "intervalo"}, {"desde", "07:00"}, {"hasta", "22:00"}, {"cada", 30}});
    const Json cada_1800 = seccion(
        {{"tipo", "intervalo"}, {"desde", "07:00"}, {"hasta", "22:00"}, {"cada_seg", 1800}});
    // The window 12:00-12:30 covers the first hour and leaves 15:00 free. Json::array is spelled
    // out because a list of one element in bare braces may collapse into that element.
    const Json dos_horas = seccion({{"horas", {"12:00", "15:00"}}},
                                   Json::array({{{"desde", "12:00"}, {"hasta", "12:30"}}}));
    Json inactiva = a_las_12();
    inactiva["activo"] = false;
    const Json excluir = {{"excluir_hora", {{"activo", true}, {"programacion", true}}}};
    const Json excluir_sin_prog = {{"excluir_hora", {{"activo", true}}}};
    const Json turnos = {
        {"turnos",
         {{"activo", true}, {"pausas", Json::array({{{"desde", "11:00"}, {"hasta", "13:00"}}})}}}};
    // The margin is inclusive: 12:00 is 180 s after 11:57:00 and occupies, 181 s after 11:56:59
    // and does not. A slot just past still occupies, at 30 and 58 s but no longer at 60 s.
    struct Caso {
        const char* que;
        Json ajustes;
        Momento ahora;
        double margen;
        bool ocupa;
    } casos[] = {
        {"toca en 180 s", con("clima", a_las_12()), en(0, "11:57:00"), 180, true},
        {"toca en 181 s", con("clima", a_las_12()), en(0, "11:56:59"), 180, false},
        {"toca en 179.5 s", con("clima", a_las_12()), en(0, "11:57:00.5"), 180, true},
        {"tocaba hace 30 s", con("clima", a_las_12()), en(0, "12:00:30"), 180, true},
        {"tocaba hace 58 s", con("clima", a_las_12()), en(0, "12:00:58"), 180, true},
        {"tocaba hace 60 s", con("clima", a_las_12()), en(0, "12:01:00"), 180, false},
        {"toca en 60 s sin margen", con("clima", a_las_12()), en(0, "11:59"), 0, false},
        {"margen mayor", con("clima", a_las_12()), en(0, "11:55"), 300, true},
        {"cada 15 minutos nunca de antemano", con("noticias", cada_15), en(0, "11:58"), 180, false},
        {"cada 30 minutos si", con("noticias", cada_30), en(0, "11:58"), 180, true},
        {"cada 1800 s si", con("noticias", cada_1800), en(0, "11:58"), 180, true},
        {"inactiva", con("clima", inactiva), en(0, "11:58"), 180, false},
        {"no es una seccion", con("tema", a_las_12()), en(0, "11:58"), 180, false},
        {"clave desconocida", con("hola", a_las_12()), en(0, "11:58"), 180, false},
        {"su ventana retiene la hora", con("clima", dos_horas), en(0, "11:58"), 180, false},
        {"despues de su ventana", con("clima", dos_horas), en(0, "14:58"), 180, true},
        {"rango horario para secciones", con("clima", a_las_12(), excluir), en(0, "11:58"), 180,
         false},
        {"rango horario sin secciones", con("clima", a_las_12(), excluir_sin_prog), en(0, "11:58"),
         180, true},
        {"ventana de los turnos", con("clima", a_las_12(), turnos), en(0, "11:58"), 180, false},
        {"programacion que no es un registro", Json{{"programacion", Json::array({a_las_12()})}},
         en(0, "11:58"), 180, false},
    };
    for (auto& c : casos) EXPECT_EQ(prog_ocupado(c.margen, c.ajustes, c.ahora), c.ocupa) << c.que;

    // A frequent section that does not count in advance must not hide another that does: noticias
    // alone gives false here, clima makes it true.
    Json dos = con("noticias", cada_15);
    dos["programacion"]["clima"] = a_las_12();
    EXPECT_TRUE(prog_ocupado(180, dos, en(0, "11:58")));
}

// A pass reads the saved settings once and asks with them at the station time.
TEST_F(Arbitraje, con_los_ajustes_guardados_y_la_hora_de_la_emisora) {
    TiempoDePrueba reloj;
    std::string pronto = now().mas(120).hhmm();
    cambiar_cfg([&](Json& c) { c["programacion"] = {{"clima", seccion({{"horas", {pronto}}})}}; });
    const Json conf = cfg();
    EXPECT_TRUE(prog_ocupado(MARGEN_PROG, conf, now()));
    EXPECT_FALSE(prog_ocupado(0, conf, now()));
    EXPECT_TRUE(seg_programado("clima", conf));
    EXPECT_FALSE(seg_programado("noticias", conf));
}

TEST_F(Arbitraje, ceder_cancela_lo_del_locutor_automatico_salvo_las_presentaciones) {
    // This one and the next both go, whatever section asks: the argument names who takes the turn
    // and does not filter by tag.
    auto clima = pendiente(tipos::LOCUTOR_AUTOMATICO, "[Clima] Hoy soleado");
    auto noticias = pendiente(tipos::LOCUTOR_AUTOMATICO, "[Noticias] Abrió el puente");
    auto presentacion = pendiente(tipos::LOCUTOR_AUTOMATICO, "[Presentación] Suena Maná");
    auto historia =
        pendiente(tipos::LOCUTOR_AUTOMATICO, "[Historia de la canción] Fue grabada en 1992");
    // Carries the [Clima] tag like the first item, yet survives because its type is not the
    // announcer's.
    auto locucion = pendiente(tipos::LOCUCION, "[Clima] Del estudio");
    auto anuncio = pendiente(tipos::PUBLICIDAD, "Ferretería");
    auto ya = pendiente(tipos::LOCUTOR_AUTOMATICO, "[Efemérides] Un día como hoy");
    PENDIENTES.con([&](auto&) { ya->cancelado = true; });

    ceder_automatico("clima");

    PENDIENTES.con([&](auto&) {
        EXPECT_EQ(clima->cancelado, true);
        EXPECT_EQ(noticias->cancelado, true);
        for (auto& p : {presentacion, historia, locucion, anuncio})
            EXPECT_FALSE(p->cancelado.has_value()) << p->texto;
    });
    Json h = historial();
    // Seven items went in and two were cancelled now: `ya` was cancelled beforehand and gets no
    // entry.
    ASSERT_EQ(h.size(), 2u);
    for (auto& e : h) {
        EXPECT_EQ(e["tipo"], "Locutor automático");
        EXPECT_EQ(e["modo"], "");
        EXPECT_EQ(e["ok"], false);
        EXPECT_EQ(e["error"], "Cedió el turno a Clima (Programación)");
    }
    EXPECT_EQ(h[0]["texto"], "[Noticias] Abrió el puente");  // newest first
    EXPECT_EQ(h[1]["texto"], "[Clima] Hoy soleado");

    // What is already cancelled is neither cancelled nor logged again.
    ceder_automatico("noticias");
    EXPECT_EQ(historial().size(), 2u);

    pendiente(tipos::LOCUTOR_AUTOMATICO, "[Frase del día] Hoy");
    // A key with no display name is written as it stands, where `clima` became "Clima".
    ceder_automatico("sin_nombre");
    EXPECT_EQ(historial()[0]["error"], "Cedió el turno a sin_nombre (Programación)");
}

TEST_F(Arbitraje, ceder_no_tiene_la_lista_mientras_escribe_el_historial) {
    auto item = pendiente(tipos::LOCUTOR_AUTOMATICO, "[Clima] Nublado");
    std::future<void> cede;
    std::future<bool> sonda;  // outlives the store lock, so a failure cannot hang the test
    bool lista_libre;
    {
        // With the store held, the history write waits; the pending list must not wait with it.
        std::unique_lock almacen_ocupado(LOCK);
        cede = std::async(std::launch::async, [] { ceder_automatico("clima"); });
        // The probe has its own thread because PENDIENTES.con would block if the list were held;
        // the test thread then waits at most 5 s instead of hanging with LOCK in hand.
        sonda = std::async(std::launch::async, [&] {
            return pruebas::esperar_que([&] {
                return PENDIENTES.con([&](auto&) { return item->cancelado.value_or(false); });
            });
        });
        // get() runs only once the future is ready; calling it earlier could block here while LOCK
        // is still held, and neither thread would finish.
        lista_libre =
            sonda.wait_for(std::chrono::seconds(5)) == std::future_status::ready && sonda.get();
    }
    EXPECT_TRUE(lista_libre);
    ASSERT_EQ(cede.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    cede.get();
    EXPECT_EQ(historial().size(), 1u);
}

// Only the timetable counts here, since no moment is passed. Hours outside the clock (24:00,
// 12:75) are discarded, and an interval from 23:00 to 01:00 does not wrap past midnight, so both
// leave no hour and the section is not scheduled.
TEST_F(Arbitraje, seg_programado_pide_seccion_activa_con_horas) {
    struct Caso {
        const char* que;
        Json conf;
        bool programada;
    } casos[] = {
        {"activa con intervalo", seccion({{"tipo", "intervalo"}, {"cada", 60}}), true},
        {"activa con lista", a_las_12(), true},
        {"inactiva", Json{{"activo", false}, {"horario", {{"horas", {"12:00"}}}}}, false},
        {"lista vacia", seccion({{"horas", Json::array()}}), false},
        {"solo horas imposibles", seccion({{"horas", {"24:00", "12:75"}}}), false},
        {"intervalo sin horas",
         seccion({{"tipo", "intervalo"}, {"desde", "23:00"}, {"hasta", "01:00"}}), false},
        {"sin horario", Json{{"activo", true}}, false},
    };
    for (auto& c : casos)
        EXPECT_EQ(seg_programado("clima", con("clima", c.conf)), c.programada) << c.que;
    EXPECT_FALSE(seg_programado("clima", Json::object()));
}

}  // namespace
}  // namespace ondivox
