/*
 * Drives the ad scheduler with a clock the tests move by hand and a store they fill themselves.
 * Most tests save a list of ads, set the time near a slot and run one pass, then look at which ads
 * would air and at what was left in `ultima` and in the history. A slot is taken by writing it to
 * `ultima`, and that mark is what stops a later pass from airing it again. The last two tests go
 * on to real threads and a simulated RadioBoss, where the clock must be advanced step by step
 * while the workers sleep on it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/hilos.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "schedule/anuncios.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/hora_estacion.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/voz_mp3.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

// Every hour on the hour, every day.
Json cada_hora(const char* id, Json extra = Json::object()) {
    Json a = {{"id", id},
              {"nombre", std::string("Cuña ") + id},
              {"tipo", "audio"},
              {"horario", {{"tipo", "intervalo"}, {"todo_dia", true}, {"cada", 60}}},
              {"modo", "ahora_encima"},
              {"activo", true},
              {"pausas", Json::array()},
              {"ultima", nullptr}};
    // Replaces whole top-level keys: an `extra` with `pausas` swaps the entire list, and any other
    // key is added.
    a.update(extra);
    return a;
}

// Starts at 07:30, so the first slot of an hourly ad is 08:00. The constructor body runs after the
// members are built, so the clock is already there when it is set.
class Programador : public ::testing::Test {
  protected:
    Programador() { ir_a_la_hora(tiempo.reloj, 7, 30); }
    // One pass of the loop now; the ads it would air, by id.
    std::vector<std::string> pasada(const Json& ajustes) {
        std::vector<std::string> r;
        // The callback only notes the id, so a pass here takes slots without playing anything or
        // adding an aired entry to the history.
        ciclo_programador(ajustes, now(), [&](const Json& a) { r.push_back(texto_de(a, "id")); });
        return r;
    }
    std::vector<std::string> pasada() { return pasada(cfg()); }
    // Reads the stored list again, so it shows what the pass saved and not what the test put in.
    // The text for a missing ad keeps that case apart from an ad whose `ultima` is null.
    Json ultima(const char* id) {
        for (auto& a : leer_anuncios())
            if (a["id"] == id) return a["ultima"];
        return "(no está)";
    }
    std::string hoy(const char* hora) { return now().fecha() + " " + hora; }
    // Moves the clock by the difference from now, within the current day: from 08:00:03 to
    // 08:00:04 it advances one second.
    void a_las(int hh, int mm, double ss) {
        Momento n = now();
        tiempo.reloj.avanzar(n.inicio_del_dia().mas(hh * 3600.0 + mm * 60 + ss).t - n.t);
    }

    // Members are built in this order and destroyed in reverse, so the store exists before the
    // clock and outlasts it.
    AlmacenDePrueba almacen;
    EstadoLimpio limpio;
    TiempoDePrueba tiempo;
    using V = std::vector<std::string>;
};

// An ad may air within eight seconds after its slot, and the first pass that finds it there takes
// the slot. The old `ultima` of "corta" names another slot, so it does not hold the ad back.
TEST_F(Programador, cada_franja_sale_una_sola_vez_en_sus_ocho_segundos) {
    guardar_json(
        "anuncios",
        Json::array({cada_hora("a"), cada_hora("inactivo", {{"activo", false}}),
                     cada_hora("corta", {{"ultima", "2000-01-01 00:00"}}), cada_hora("b")}));
    EXPECT_EQ(pasada(), V{});
    a_las(8, 0, 3);
    EXPECT_EQ(pasada(), (V{"a", "corta", "b"}));  // in stored order
    EXPECT_EQ(ultima("a"), hoy("08:00:00"));
    // Still inside the eight seconds, so only the slot written in `ultima` keeps the ads from
    // airing again.
    for (double s : {4.0, 5.0, 7.9}) {
        a_las(8, 0, s);
        EXPECT_EQ(pasada(), V{}) << s;
    }
    EXPECT_TRUE(ultima("inactivo").is_null());
}

TEST_F(Programador, la_forma_corta_de_ultima_tambien_cuenta) {
    a_las(8, 0, 1);
    // A value without seconds must match the slot 08:00:00, or the ad would air twice. It is left
    // as it was, not rewritten in the long form.
    guardar_json("anuncios", Json::array({cada_hora("a", {{"ultima", hoy("08:00")}})}));
    EXPECT_EQ(pasada(), V{});
    EXPECT_EQ(ultima("a"), hoy("08:00"));
}

TEST_F(Programador, una_franja_perdida_por_mas_de_ocho_segundos_no_sale) {
    guardar_json("anuncios", Json::array({cada_hora("a")}));
    a_las(7, 59, 50);
    EXPECT_EQ(pasada(), V{});
    a_las(8, 0, 9);  // the engine did not run meanwhile
    EXPECT_EQ(pasada(), V{});
    // A slot missed for lateness is not marked, unlike one that a no-talk window holds back.
    EXPECT_TRUE(ultima("a").is_null());
    tiempo.reloj.avanzar(86399);  // 08:00:08 of the next day: 8 s after is too late
    EXPECT_EQ(pasada(), V{});
}

// The slot is taken before the no-talk test: it passes without airing and without a trace.
TEST_F(Programador, una_franja_dentro_de_una_pausa_se_toma_y_no_sale) {
    Json pausa = Json::array({{{"desde", "11:58"}, {"hasta", "12:03"}}});
    guardar_json("anuncios", Json::array({cada_hora("a", {{"pausas", pausa}})}));
    a_las(12, 0, 1);
    EXPECT_EQ(pasada(), V{});
    EXPECT_EQ(ultima("a"), hoy("12:00:00"));
    EXPECT_EQ(leer_json("historial", Json::array()), Json::array());
    // The list shown to the user moves on to 13:00, since the 12:00 slot is already taken.
    Json lista = lista_anuncios(cfg());
    EXPECT_EQ(lista[0]["proxima"], hoy("13:00"));
    a_las(13, 0, 2);
    EXPECT_EQ(pasada(), V{"a"});
}

TEST_F(Programador, la_hora_excluida_retiene_anuncios_solo_si_se_pide_y_los_turnos_nunca) {
    Json c = cfg();
    // At 08:00:02 both the hourly range and the shift window hold the moment, yet the ad airs: the
    // range is not marked for ads and shifts do not apply to them. At 09:00:02 the mark is on and
    // the range alone holds it, but the slot is still taken.
    c["excluir_hora"] = {{"activo", true}, {"desde", 58}, {"hasta", 5}, {"publicidad", false}};
    c["turnos"] = {{"activo", true},
                   {"lista", Json::array()},
                   {"pausas", Json::array({{{"desde", "07:00"}, {"hasta", "09:00"}}})}};
    guardar_json("anuncios", Json::array({cada_hora("a")}));
    a_las(8, 0, 2);
    EXPECT_EQ(pasada(c), V{"a"});
    c["excluir_hora"]["publicidad"] = true;
    a_las(9, 0, 2);
    EXPECT_EQ(pasada(c), V{});
    EXPECT_EQ(ultima("a"), hoy("09:00:00"));
}

// A failure while one ad takes its slot is written down; the others still get theirs.
TEST_F(Programador, un_fallo_va_al_historial_y_los_demas_siguen) {
    guardar_json("anuncios", Json::array({cada_hora("x", {{"id", nullptr}, {"nombre", "Sin id"}}),
                                          cada_hora("b")}));
    a_las(8, 0, 1);
    EXPECT_EQ(pasada(), V{"b"});
    Json h = leer_json("historial", Json::array());
    // Only the failure is there: "b" was handed to the callback, which writes no history.
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["tipo"], "Publicidad");
    EXPECT_EQ(h[0]["texto"], "Sin id");
    EXPECT_EQ(h[0]["modo"], "Ya, sobre la música");
    EXPECT_EQ(h[0]["ok"], false);
    EXPECT_EQ(h[0]["error"],
              "El anuncio no tiene identificador: guárdalo de nuevo desde la página.");
}

// An ad deleted by the page after the loop read the list is neither aired nor written back.
TEST_F(Programador, un_anuncio_borrado_no_vuelve) {
    guardar_json("anuncios", Json::array({cada_hora("a")}));
    // Taking a slot looks the ad up again in the store and returns false when the id is absent,
    // first for an unknown one and then for one just removed.
    EXPECT_FALSE(tomar_franja("otro", "x", "y"));
    guardar_json("anuncios", Json::array());
    EXPECT_FALSE(tomar_franja("a", "x", "y"));
    EXPECT_EQ(leer_anuncios(), Json::array());
}

// The loop as start-up runs it, with RadioBoss: the ad airs once at its slot, in a thread of
// its own, and the history says so under "Publicidad".
TEST_F(Programador, el_bucle_lo_emite_por_radioboss) {
    RadioBossSimulado rb;
    // The loop is started without settings of its own, so the simulator's must be saved first.
    guardar_cfg(rb.conf());
    fs::path audio = DIRS["anuncios"] / "cuna.mp3";
    escribir(audio, voz_mp3());
    guardar_json("anuncios", Json::array({cada_hora("a", {{"archivo", texto_de_ruta(audio)}})}));
    a_las(7, 59, 58);
    Bucle b = hilo_programador();
    // Each step waits until a thread sleeps on the fake clock before moving it one second, so the
    // loop does not skip past the slot. Twelve steps from 07:59:58 are enough to cover the eight
    // seconds after 08:00. The short real wait lets the ad's own thread reach RadioBoss.
    for (int i = 0; i < 12 && rb.disparos().empty(); ++i) {
        ASSERT_TRUE(tiempo.reloj.esperar_dormidos(1));
        tiempo.reloj.avanzar(1);
        esperar_que([&] { return !rb.disparos().empty(); }, std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(esperar_que([&] { return rb.disparos().size() == 1; }));
    EXPECT_EQ(ultima("a"), hoy("08:00:00"));
    // The history entry can arrive after the shot is seen, so it needs a wait of its own.
    ASSERT_TRUE(esperar_que([&] { return leer_json("historial", Json::array()).size() == 1; }));
    Json h = leer_json("historial", Json::array());
    EXPECT_EQ(h[0]["tipo"], "Publicidad");
    EXPECT_EQ(h[0]["texto"], "Cuña a");
    EXPECT_EQ(h[0]["ok"], true);
    // Ten more seconds use up what is left of the slot's margin, to show that no second shot
    // comes.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(tiempo.reloj.esperar_dormidos(1));
        tiempo.reloj.avanzar(1);
    }
    b.detener();
    EXPECT_EQ(rb.disparos().size(), 1u);
}

// A waiting-mode ad is tested against its own no-talk windows once more at its moment on air;
// by hand it is not.
TEST_F(Programador, en_su_momento_una_pausa_retiene_el_anuncio_programado_y_no_el_manual) {
    RadioBossSimulado rb;
    rb.poner_lista({{"C:\\Musica\\a.mp3", 180'000}, {"C:\\Musica\\b.mp3", 200'000}});
    rb.reproducir();
    // Puts the song at 150 of its 180 seconds, leaving 30 seconds until the change that the ad
    // waits for.
    rb.ir_a(150'000);
    Json conf = rb.conf();
    guardar_cfg(conf);
    fs::path audio = DIRS["anuncios"] / "cuna.mp3";
    escribir(audio, voz_mp3());
    a_las(7, 59, 10);  // the song ends at 07:59:40, inside the window
    Json ad = cada_hora("a", {{"archivo", texto_de_ruta(audio)},
                              {"modo", "entre"},
                              {"pausas", Json::array({{{"desde", "07:59"}, {"hasta", "08:10"}}})}});
    auto historial = [] { return leer_json("historial", Json::array()); };
    // Jumps the fake clock to the next wake-up whenever a worker is asleep, until the history has
    // enough entries. The limit uses real time, so a stuck worker fails the test instead of
    // hanging it.
    auto hasta = [&](size_t entradas) {
        auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (historial().size() < entradas && std::chrono::steady_clock::now() < limite)
            if (tiempo.reloj.esperar_dormidos(1, 0.005)) tiempo.reloj.avanzar_al_proximo();
        return historial().size() >= entradas;
    };

    // The answer only says that the ad is waiting; how it ended is read later from the history.
    EXPECT_EQ(emitir_anuncio(ad, tipos::PUBLICIDAD, conf), "espera");
    ASSERT_TRUE(hasta(1));
    Json h = historial();
    EXPECT_EQ(h[0]["tipo"], "Publicidad");
    EXPECT_EQ(h[0]["texto"], "Cuña a");
    EXPECT_EQ(h[0]["modo"], "Entre canciones, sin cortes");
    EXPECT_EQ(h[0]["ok"], false);
    EXPECT_EQ(h[0]["error"], "No salió: empezó un horario sin locución de esta sección");
    EXPECT_TRUE(rb.pedidos("schedule/run").empty());

    // Goes back to the same point of the song, so the manual run has another change to wait for.
    // The ad and its windows are the same, and only the type differs.
    rb.ir_a(150'000);
    EXPECT_EQ(emitir_anuncio(ad, tipos::PUBLICIDAD_MANUAL, conf), "espera");
    ASSERT_TRUE(hasta(2));
    h = historial();
    EXPECT_EQ(h[0]["tipo"], "Publicidad (manual)");
    EXPECT_EQ(h[0]["ok"], true) << h[0]["error"];
    EXPECT_EQ(rb.pedidos("schedule/run").size(), 1u);
    // The workers end before the simulator goes.
    EXPECT_TRUE(esperar_que([] { return PENDIENTES.copia().empty(); }));
}

}  // namespace
}  // namespace ondivox::pruebas
