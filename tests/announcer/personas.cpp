/*
 * Checks which shift covers a moment, how that shift is laid over the announcer's settings, and
 * which speaker a section ends up with. The personas are saved in a temporary store, while the
 * shifts travel in a settings object passed to each call. The functions that take no moment read
 * the virtual clock, so those tests set the hour first. Changes of shift are noted in the shared
 * AUTO state, where `ultima` at 0 lets the announcer speak at once and at the present time makes
 * it wait. Calls to auto_efectivo are therefore order-dependent: each one compares the shift with
 * the last one noted.
 */
#include "announcer/personas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/tiempo.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/hora_estacion.h"

namespace ondivox::pruebas {
namespace {

Json turno(const char* pid, const char* desde, const char* hasta, Json extra = Json::object()) {
    Json t = {{"persona_id", pid}, {"dias", Json::array()}, {"desde", desde}, {"hasta", hasta}};
    // Keys in extra replace the ones above as well as adding new ones, so passing "dias" limits a
    // shift that otherwise, with its empty list, runs on any day.
    t.update(extra);
    return t;
}

// Two personas with opposite data: "pa" has a voice, an intention and a gain, while "pb" has a
// null voice, an empty intention and a null gain, which brings out the fallbacks. The id "px" used
// in some shifts belongs to nobody and plays a deleted persona.
class Turnos : public ::testing::Test {
  protected:
    Turnos() {
        guardar_json("personas", Json::array({{{"id", "pa"},
                                               {"nombre", "Ana"},
                                               {"voz_id", "va"},
                                               {"intencion", "alegre"},
                                               {"ganancia", 2}},
                                              {{"id", "pb"},
                                               {"nombre", "Beto"},
                                               {"voz_id", nullptr},
                                               {"intencion", ""},
                                               {"ganancia", nullptr}}}));
    }
    // Returns a changed copy of the saved settings and stores nothing, so a test must hand the
    // result to the function it calls.
    static Json ajustes(Json lista, bool activo = true) {
        Json c = cfg();
        c["turnos"] = {{"activo", activo}, {"lista", lista}, {"pausas", Json::array()}};
        return c;
    }
    // Station time of a day of December 2026: the 18th is a Friday.
    static Momento el(int dia, int hh, int mm) { return Momento::de(2026, 12, dia, hh, mm); }

    AlmacenDePrueba almacen;
    EstadoLimpio limpio;
};

// List order decides between overlapping shifts, after skipping those that are off or whose
// persona is gone. A window excludes its end, so 10:00 to 10:00 covers nothing. One that crosses
// midnight belongs to the day it starts: with day 4, Friday, 22:00 to 02:00 covers Saturday at
// 01:00 but not Friday at 01:00, which is the tail of Thursday's night.
TEST_F(Turnos, el_primero_que_cubre_el_momento_gana) {
    struct {
        const char* que;
        Json lista;
        bool activo;
        Momento momento;
        // Position in the list as given, counting the skipped shifts; empty when none applies, in
        // which case persona_turno must give null.
        std::optional<long long> indice;
    } casos[] = {
        {"solapados", Json::array({turno("pa", "09:00", "11:00"), turno("pb", "09:00", "12:00")}),
         true, el(18, 10, 0), 0},
        {"persona borrada",
         Json::array({turno("px", "09:00", "11:00"), turno("pb", "09:00", "12:00")}), true,
         el(18, 10, 0), 1},
        {"apagado uno",
         Json::array(
             {turno("pa", "09:00", "11:00", {{"activo", false}}), turno("pb", "09:00", "12:00")}),
         true, el(18, 10, 0), 1},
        {"conjunto apagado",
         Json::array({turno("pa", "09:00", "11:00")}),
         false,
         el(18, 10, 0),
         {}},
        {"fin excluido", Json::array({turno("pa", "09:00", "11:00")}), true, el(18, 11, 0), {}},
        {"ventana vacía", Json::array({turno("pa", "10:00", "10:00")}), true, el(18, 10, 0), {}},
        {"viernes 23:00", Json::array({turno("pa", "22:00", "02:00", {{"dias", {4}}})}), true,
         el(18, 23, 0), 0},
        {"sábado 01:00", Json::array({turno("pa", "22:00", "02:00", {{"dias", {4}}})}), true,
         el(19, 1, 0), 0},
        {"viernes 01:00",
         Json::array({turno("pa", "22:00", "02:00", {{"dias", {4}}})}),
         true,
         el(18, 1, 0),
         {}},
    };
    for (auto& c : casos) {
        Turno t = turno_vigente(c.momento, ajustes(c.lista, c.activo));
        EXPECT_EQ(t.indice, c.indice) << c.que;
        if (c.indice)
            EXPECT_EQ(persona_turno(c.momento, ajustes(c.lista, c.activo)),
                      c.lista[*c.indice]["persona_id"])
                << c.que;
        else
            EXPECT_TRUE(persona_turno(c.momento, ajustes(c.lista, c.activo)).is_null()) << c.que;
    }
}

TEST_F(Turnos, sin_personas_legibles_no_hay_turno_ni_persona) {
    // Writes broken JSON straight into the file. Reading it must give an empty list and not raise,
    // and a shift that covers the moment is then dropped because its persona can't be found.
    escribir(ARCH["personas"], "{roto");
    EXPECT_FALSE(
        turno_vigente(el(18, 10, 0), ajustes(Json::array({turno("pa", "09:00", "11:00")}))).indice);
    EXPECT_EQ(persona("pa"), Json::object());
    EXPECT_EQ(leer_personas(), Json::array());
}

TEST_F(Turnos, persona_vacia_o_desconocida_es_un_registro_vacio) {
    EXPECT_EQ(persona(""), Json::object());
    EXPECT_EQ(persona(nullptr), Json::object());
    EXPECT_EQ(persona("nadie"), Json::object());
    EXPECT_EQ(texto_de(persona("pb"), "nombre"), "Beto");
}

// Each kind of "nothing set" is tried in the shift: null, empty text and an empty object leave the
// announcer's value, while 0 and false are real values and replace it. The interval is the
// exception, as 0 there doesn't count.
TEST_F(Turnos, el_turno_se_superpone_a_los_ajustes_del_locutor) {
    TiempoDePrueba t;
    ir_a_la_hora(t.reloj, 10);
    Json c = ajustes(Json::array({turno("pb", "09:00", "11:00",
                                        {{"cada_seg", 90},
                                         {"estilo", "sereno"},
                                         {"modo", ""},
                                         {"nivel_musica", 0},
                                         {"dato", false},
                                         {"segundos", nullptr},
                                         {"segmentos", Json::object()},
                                         {"ganancia", 0}})}));
    // The announcer is off in the settings, and the shift on air turns it on; once the shifts are
    // disabled below, it reads as off again.
    c["auto"]["activo"] = false;
    c["auto"]["modo"] = "salida";
    c["auto"]["segundos"] = 25;
    c["auto"]["cada_seg"] = 600;
    // Kept to show that auto_efectivo works on a copy: the settings passed in must come out
    // unchanged.
    Json antes = c;

    Json au = auto_efectivo(c);
    EXPECT_EQ(au["activo"], true);
    EXPECT_EQ(au["persona_id"], "pb");
    EXPECT_EQ(au["cada_seg"], 90);
    EXPECT_EQ(au["estilo_turno"], "sereno");
    EXPECT_EQ(au["modo"], "salida");   // empty text keeps it
    EXPECT_EQ(au["nivel_musica"], 0);  // 0 and false replace
    EXPECT_EQ(au["dato"], false);
    EXPECT_EQ(au["segundos"], 25);
    EXPECT_EQ(au["segmentos"], c["auto"]["segmentos"]);  // an empty object keeps them
    // A shift gain of 0 is kept as a value, distinct from the null that stands for no shift.
    EXPECT_EQ(au["ganancia_turno"], 0);
    EXPECT_EQ(c, antes);

    // cada_seg 0 or empty does not count; without a shift nothing is laid over.
    c["turnos"]["lista"][0]["cada_seg"] = "";
    EXPECT_EQ(auto_efectivo(c)["cada_seg"], 600);
    c["turnos"]["lista"][0]["cada_seg"] = 0;
    EXPECT_EQ(auto_efectivo(c)["cada_seg"], 600);
    c["turnos"]["activo"] = false;
    au = auto_efectivo(c);
    EXPECT_EQ(au["activo"], false);
    EXPECT_TRUE(au["estilo_turno"].is_null());
    EXPECT_TRUE(au["ganancia_turno"].is_null());
}

TEST_F(Turnos, un_cambio_de_turno_a_medianoche_deja_hablar_una_sola_vez) {
    TiempoDePrueba t;
    // Two seconds before midnight. One second on, "pa" is still on air; at 00:00:00 its window has
    // ended and the one of "pb" has begun, with no gap between them.
    ir_a_la_hora(t.reloj, 23, 59, 58);
    Json c = ajustes(Json::array({turno("pa", "18:00", "00:00"), turno("pb", "00:00", "06:00")}));
    auto ultima = [] { return AUTO.copia().ultima; };
    auto idx = [] { return AUTO.copia().turno_idx; };

    auto_efectivo(c);  // at start-up the shift on air counts as a change
    EXPECT_EQ(idx(), 0);
    EXPECT_EQ(ultima(), 0);
    // 111 and, later, 222 are arbitrary marks: finding them untouched after another call proves
    // that no change of shift was noted.
    AUTO.con([](EstadoAuto& a) { a.ultima = 111; });  // the announcer spoke
    t.reloj.avanzar(1);
    EXPECT_EQ(auto_efectivo(c)["persona_id"], "pa");
    EXPECT_EQ(ultima(), 111);

    t.reloj.avanzar(1);  // 00:00:00
    EXPECT_EQ(auto_efectivo(c)["persona_id"], "pb");
    EXPECT_EQ(idx(), 1);
    EXPECT_EQ(ultima(), 0);
    AUTO.con([](EstadoAuto& a) { a.ultima = 222; });
    // At 01:00 the same shift goes on, so a repeated call must not make the announcer ready again.
    t.reloj.avanzar(3600);
    auto_efectivo(c);
    EXPECT_EQ(ultima(), 222);

    t.reloj.avanzar(5 * 3600);  // 06:00:00: no shift, the configured announcer waits
    EXPECT_FALSE(auto_efectivo(c)["persona_id"] == "pb");
    EXPECT_FALSE(idx());
    // The end of a shift sets the last time to now and not to 0, so the configured announcer waits
    // its interval instead of speaking straight away.
    EXPECT_EQ(ultima(), ahora());
}

// Two threads notice one change of shift at once: exactly one of them resets ultima, so the
// announcer that spoke on that reset is not made ready again by the other.
TEST_F(Turnos, dos_hilos_a_la_vez_ven_un_solo_cambio) {
    TiempoDePrueba t;
    ir_a_la_hora(t.reloj, 10);
    Json c = ajustes(Json::array({turno("pa", "09:00", "11:00")}));
    for (int vuelta = 0; vuelta < 2000; ++vuelta) {
        // Turns alternate between shift 0 and no shift, so each one is a real change from the turn
        // before.
        std::optional<long long> nuevo = vuelta % 2 ? std::optional<long long>() : 0;
        std::atomic<int> listos{0}, vieron{0};
        auto mira = [&] {
            ++listos;
            // Both threads spin here until the other has arrived, so that their calls to
            // anotar_turno overlap as closely as possible.
            while (listos < 2) {
            }
            // anotar_turno returns true to the caller that made the change, so the sum must be 1:
            // at 2 both would have reset the time, at 0 the change would be lost.
            vieron += anotar_turno(nuevo);
        };
        std::thread a(mira), b(mira);
        a.join();
        b.join();
        ASSERT_EQ(vieron, 1) << "vuelta " << vuelta;
        // The condition asks whether there is a shift, not whether its index is nonzero: index 0
        // counts as one and expects 0. The virtual clock stands still here, so ahora() can be
        // compared exactly.
        ASSERT_EQ(AUTO.copia().ultima, nuevo ? 0 : ahora());
    }
    // auto_efectivo notes through the same step: a shift seen already is no change.
    auto_efectivo(c);
    // The loop ends on an odd turn, with no shift noted, so the call above is what records index
    // 0. Noting 0 again must then report no change.
    EXPECT_FALSE(anotar_turno(0));
}

TEST_F(Turnos, turno_actual_para_el_estado) {
    TiempoDePrueba t;
    ir_a_la_hora(t.reloj, 10);
    Json c = ajustes(Json::array({turno("px", "09:00", "11:00"),
                                  turno("pa", "09:00", "11:30", {{"cada_seg", "90"}}),
                                  turno("pb", "09:00", "12:00")}));
    // The deleted persona's shift is skipped but still counts in the index, hence 1, and the
    // interval saved as the text "90" comes out as a number.
    EXPECT_EQ(turno_actual(c),
              (Json{{"nombre", "Ana"}, {"hasta", "11:30"}, {"indice", 1}, {"cada", 90}}));
    // With that shift erased "pb" takes over, and as it sets no interval the result is 0.
    c["turnos"]["lista"].erase(1);
    EXPECT_EQ(turno_actual(c)["cada"], 0);
    c["turnos"]["activo"] = false;
    EXPECT_TRUE(turno_actual(c).is_null());
}

// Order of choice: the shift's persona, then the section's own, then the announcer's. The voice
// comes from the persona first, then the section, then the announcer. A gain set in the section
// beats the persona's, but an empty text counts as unset.
TEST_F(Turnos, locutor_de_una_seccion) {
    TiempoDePrueba t;
    ir_a_la_hora(t.reloj, 10);
    Json sin_turno = ajustes(Json::array());
    sin_turno["voz_id"] = "vgeneral";
    sin_turno["auto"]["persona_id"] = "pa";
    sin_turno["auto"]["voz_id"] = "vauto";
    sin_turno["auto"]["intencion"] = "calmo";
    sin_turno["auto"]["ganancia"] = 4;
    Json con_turno = sin_turno;
    con_turno["turnos"]["lista"] = Json::array({turno("pb", "09:00", "11:00")});
    Json con_turno_a = sin_turno;
    con_turno_a["turnos"]["lista"] = Json::array({turno("pa", "09:00", "11:00")});

    struct {
        const char* que;
        Json seccion;
        const Json& ajustes;
        Json persona_id, voz_id;
        std::string intencion;
        Json ganancia;
    } casos[] = {
        {"voz propia, sin persona ni turno",
         {{"voz_id", "vs"}},
         sin_turno,
         nullptr,
         "vs",
         "calmo",
         4},
        {"sin nada propio: la del locutor", Json::object(), sin_turno, "pa", "va", "alegre", 2},
        {"persona propia", {{"persona_id", "pb"}}, sin_turno, "pb", "vauto", "", nullptr},
        {"el turno gana a la persona propia; la ganancia propia gana",
         {{"persona_id", "pa"}, {"voz_id", "vs"}, {"ganancia", 3}},
         con_turno,
         "pb",
         "vs",
         "",
         3},
        {"la voz de la persona del turno gana a la propia",
         {{"voz_id", "vs"}, {"ganancia", ""}},
         con_turno_a,
         "pa",
         "va",
         "alegre",
         2},
    };
    for (auto& c : casos) {
        Locutor l = _locutor_de(c.seccion, c.ajustes);
        EXPECT_EQ(l.persona_id, c.persona_id) << c.que;
        EXPECT_EQ(l.voz_id, c.voz_id) << c.que;
        EXPECT_EQ(l.intencion, c.intencion) << c.que;
        EXPECT_EQ(l.ganancia, c.ganancia) << c.que;
        // For a null id the lookup gives an empty object, so the first case also checks that no
        // persona's record is carried along.
        EXPECT_EQ(l.persona, persona(c.persona_id)) << c.que;
    }
}

}  // namespace
}  // namespace ondivox::pruebas
