/*
 * Drives ciclo_sonando, one poll that reads a text file or asks RadioBoss, stores the song in the
 * shared record SONANDO and returns the seconds to wait before the next poll. With RadioBoss, two
 * polls in a row can also measure the crossfade, kept in CRUCE. What one poll leaves behind
 * affects what the next one finds, so the order of polls and clock steps matters. hilo_sonando,
 * the loop around the poll, sleeps on the test clock too.
 */
#include "onair/sonando.h"

#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "onair/cruce.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/radioboss_simulado.h"

namespace ondivox {
namespace {

using pruebas::PedidoRadioBoss;
using pruebas::RadioBossSimulado;
using pruebas::RespuestaFalsa;

// SONANDO and CRUCE outlive a test, so they are emptied before and after each one: a song left
// there would count as the previous poll of the next test.
class Sonando_ : public ::testing::Test {
  protected:
    Sonando_() {
        SONANDO.poner({});
        CRUCE.poner({});
    }
    ~Sonando_() override {
        SONANDO.poner({});
        CRUCE.poner({});
    }
    Sonando estado() { return SONANDO.copia(); }

    pruebas::AlmacenDePrueba almacen;
    TiempoDePrueba tiempo;
};

// All members are initialised before the constructor's body runs, so it can use ruta and conf
// although they stand below; tmp must stay above ruta, which is built from it.
class ConArchivo : public Sonando_ {
  protected:
    ConArchivo() {
        conf["programa"] = "zararadio";
        conf["np_archivo"] = texto_de_ruta(ruta);
    }
    pruebas::CarpetaTemporal tmp;
    std::filesystem::path ruta = tmp.ruta() / "np.txt";
    Json conf = CFG_DEF;
};

TEST_F(ConArchivo, CadaLecturaDejaElRegistroEntero) {
    // Blank lines before the song are skipped. The lone byte ED is not valid UTF-8, so it is read
    // as a single-byte í and stored as C3 AD.
    pruebas::escribir(ruta, "\r\n\r\nShakira - Ojos as\xED\r\n");
    double t1 = ahora();
    EXPECT_EQ(ciclo_sonando(conf), 1);
    Sonando s = estado();
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.actual["artista"], "Shakira");
    EXPECT_EQ(s.actual["titulo"], "Ojos as\xC3\xAD");
    EXPECT_EQ(s.siguiente, nullptr);
    EXPECT_EQ(s.estado, "play");
    EXPECT_EQ(s.firma, "Shakira - Ojos as\xC3\xAD");
    EXPECT_EQ(s.desde, t1);
    EXPECT_EQ(s.t, t1);
    EXPECT_FALSE(s.mic);

    // The same line a second later keeps its start; another line starts again.
    tiempo.reloj.avanzar(1);
    ciclo_sonando(conf);
    EXPECT_EQ(estado().desde, t1);
    EXPECT_EQ(estado().t, t1 + 1);
    tiempo.reloj.avanzar(1);
    pruebas::escribir(ruta, "\xEF\xBB\xBFOtra - Canci\xC3\xB3n\n");
    ciclo_sonando(conf);
    EXPECT_EQ(estado().desde, t1 + 2);
    EXPECT_EQ(estado().actual["titulo"], "Canci\xC3\xB3n");
    EXPECT_EQ(estado().actual["artista"], "Otra");

    // An empty file: nothing plays, and that is a good read.
    tiempo.reloj.avanzar(1);
    pruebas::escribir(ruta, "");
    ciclo_sonando(conf);
    s = estado();
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.actual, nullptr);
    EXPECT_EQ(s.estado, "stop");
    EXPECT_EQ(s.firma, "");
    EXPECT_EQ(s.desde, t1 + 3);

    // A failure keeps the last good values.
    pruebas::escribir(ruta, "Uno - Dos");
    // This good read falls at t1 + 3; the failed one comes at t1 + 4 and leaves t alone, so t
    // tells the age of the last good data.
    ciclo_sonando(conf);
    std::filesystem::remove(ruta);
    tiempo.reloj.avanzar(1);
    EXPECT_EQ(ciclo_sonando(conf), 1);
    s = estado();
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error,
              "No encuentro el archivo " + texto_de_ruta(ruta) + ". Revisa la ruta en Ajustes.");
    EXPECT_EQ(s.actual["titulo"], "Dos");
    EXPECT_EQ(s.t, t1 + 3);
}

TEST_F(ConArchivo, ElErrorSeCortaA200Caracteres) {
    std::string largo(300, 'x');
    conf["np_archivo"] = texto_de_ruta(tmp.ruta() / largo);
    ciclo_sonando(conf);
    EXPECT_EQ(longitud(estado().error), 200u);
}

class ConRadioBoss : public Sonando_ {
  protected:
    ConRadioBoss() {
        sim.poner_lista({{"C:\\Musica\\a.mp3", 180'000, "Maná", "Oye"},
                         {"C:\\Musica\\b.mp3", 200'000, "", "Rayando el sol"}});
        sim.reproducir();
    }
    // A poll at `t` seconds from now, its sleep returned.
    double sondeo_en(double t) {
        tiempo.reloj.avanzar(t);
        return ciclo_sonando(conf);
    }
    RadioBossSimulado sim;
    Json conf = sim.conf();
};

TEST_F(ConRadioBoss, UnSondeoDejaCancionPosicionYMicrofono) {
    sim.poner_microfono(true);
    sim.ir_a(60'000);
    double t = ahora();
    EXPECT_EQ(ciclo_sonando(conf), 3);
    Sonando s = estado();
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.actual["artista"], "Maná");
    EXPECT_EQ(s.actual["titulo"], "Oye");
    EXPECT_EQ(s.actual["locucion"], false);
    EXPECT_EQ(s.siguiente["titulo"], "Rayando el sol");
    EXPECT_EQ(s.pos, 60'000);
    EXPECT_EQ(s.len, 180'000);
    EXPECT_EQ(s.estado, "play");
    EXPECT_EQ(s.mic, true);
    EXPECT_EQ(s.t, t);
    ASSERT_TRUE(s._prev);
    EXPECT_EQ(s._prev->archivo, "C:\\Musica\\a.mp3");
    // What was left at this poll, 180 000 less 60 000; the next poll needs it to measure a
    // crossfade.
    EXPECT_EQ(s._prev->falta, 120'000);
    EXPECT_FALSE(s.firma);
    Json j = s.a_json();
    EXPECT_EQ(j["_prev"]["falta"], 120'000);
    EXPECT_FALSE(j.contains("firma"));
}

// The limit is strict: at 165 000 exactly 15 000 ms are left and the wait is 3 s, at 165 010 there
// are 14 990 and it is 0.25 s. A pause keeps the slow wait, since the end does not come nearer.
TEST_F(ConRadioBoss, SondeosRapidosEnLosUltimos15Segundos) {
    struct Caso {
        long long pos;
        bool pausa;
        double espera;
    } casos[] = {
        {60'000, false, 3},     {165'010, false, 0.25}, {165'000, false, 3},
        {179'999, false, 0.25}, {170'000, true, 3},
    };
    for (auto& c : casos) {
        sim.reproducir();
        sim.ir_a(c.pos);
        if (c.pausa) sim.pausar();
        EXPECT_EQ(ciclo_sonando(conf), c.espera) << c.pos;
    }
    sim.rechazar();
    EXPECT_EQ(ciclo_sonando(conf), 3);
}

// The first poll sees 2000 ms left. The change came at an unknown moment before the second, so
// half the gap is taken off: 300 ms gives 2000 - 150 = 1850, and 999 ms gives 1500. A gap of 1 s
// or more is too vague and measures nothing, nor does a first poll that saw a pause.
TEST_F(ConRadioBoss, CruceMedidoEntreDosSondeosSeguidos) {
    struct Caso {
        const char* que;
        double entre;
        bool pausa;
        std::vector<long long> cruce;
    } casos[] = {
        {"0.3 s después", 0.3, false, {1850}}, {"0.999 s después", 0.999, false, {1500}},
        {"1 s después", 1.0, false, {}},       {"3 s después", 3.0, false, {}},
        {"tras una pausa", 0.3, true, {}},
    };
    for (auto& c : casos) {
        CRUCE.poner({});
        SONANDO.poner({});
        sim.poner_lista({{"C:\\Musica\\a.mp3", 180'000}, {"C:\\Musica\\b.mp3", 200'000}});
        sim.reproducir();
        sim.ir_a(178'000);
        if (c.pausa) sim.pausar();
        ciclo_sonando(conf);
        sim.siguiente();
        sondeo_en(c.entre);
        EXPECT_EQ(CRUCE.copia(), c.cruce) << c.que;
        EXPECT_EQ(estado()._prev->archivo, "C:\\Musica\\b.mp3");
    }
}

TEST_F(ConRadioBoss, CruceDeRadioBossAprendidoAlPasar) {
    sim.poner_cruce(2600);
    sim.ir_a(150'000);
    double espera = ciclo_sonando(conf);
    // Obeys the wait each poll asks for, so the change falls between two fast polls. The count of
    // 400 only stops a loop that never measures.
    for (int i = 0; i < 400 && CRUCE.copia().empty(); ++i) espera = sondeo_en(espera);
    auto medidas = CRUCE.copia();
    ASSERT_EQ(medidas.size(), 1u);
    // Fast polls are 250 ms apart, so half a gap is 125 ms and 130 just covers it.
    EXPECT_NEAR(medidas[0], 2600, 130);
}

TEST_F(ConRadioBoss, MicrofonoComoMuchoCada3Segundos) {
    ciclo_sonando(conf);
    // Eleven steps of 0.25 s reach 2.75 s, still inside the 3 s, so no second query goes out yet.
    for (int i = 0; i < 11; ++i) sondeo_en(0.25);
    EXPECT_EQ(sim.pedidos("mic").size(), 1u);
    sondeo_en(0.25);  // 3 s after the first
    EXPECT_EQ(sim.pedidos("mic").size(), 2u);
    EXPECT_EQ(estado().mic, false);

    // A failed query alone: mic unknown, the poll still good.
    sim.interceptar([](const PedidoRadioBoss& p) -> std::optional<RespuestaFalsa> {
        if (p.que == "mic") return RespuestaFalsa::texto("Error: mic", 500);
        return std::nullopt;
    });
    sondeo_en(3);
    EXPECT_TRUE(estado().ok);
    EXPECT_FALSE(estado().mic);
}

TEST_F(ConRadioBoss, FallosYSinClave) {
    sim.ir_a(10'000);
    ciclo_sonando(conf);
    sim.rechazar();
    size_t pedidos = sim.pedidos().size();
    sondeo_en(3);
    Sonando s = estado();
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, "No responde RadioBoss en 127.0.0.1:" + std::to_string(sim.puerto()) +
                           ". Revisa que la API de control remoto esté activada.");
    EXPECT_EQ(s.actual["titulo"], "Oye");
    EXPECT_EQ(s.pos, 10'000);
    sim.reanudar();

    sim.interceptar([](const PedidoRadioBoss&) -> std::optional<RespuestaFalsa> {
        return RespuestaFalsa::texto("<Info><Playback pos=\"x\"/></Info>", 200, "text/xml");
    });
    sondeo_en(3);
    EXPECT_FALSE(estado().ok);
    EXPECT_EQ(estado().error, "RadioBoss envió un valor de pos que no es un número entero: x");
    sim.interceptar({});

    pedidos = sim.pedidos().size();
    // Without a key the poll fails before asking anything, so the count of requests stays the
    // same.
    EXPECT_EQ(ciclo_sonando(sim.conf_con_clave("")), 3);
    EXPECT_FALSE(estado().ok);
    EXPECT_EQ(estado().error, "Configura la conexión con RadioBoss en Ajustes.");
    EXPECT_EQ(sim.pedidos().size(), pedidos);
}

// The title is TITLE, else CASTTITLE, else the file name without its last extension; an empty
// value counts as missing, and a name whose only dot is the first character stays whole. locucion
// is true for files under audios or anuncios, whatever the case of the letters, but not under
// efectos.
TEST_F(Sonando_, PistaDeUnElementoTrack) {
    const std::string audios = texto_de_ruta(DIRS.at("audios"));
    const std::string anuncios = texto_de_ruta(DIRS.at("anuncios"));
    struct Caso {
        AtributosPista a;
        std::string titulo;
        bool locucion;
    } casos[] = {
        {{{"TITLE", "Oye"}, {"CASTTITLE", "X - Y"}, {"FILENAME", "C:\\a.mp3"}}, "Oye", false},
        {{{"TITLE", ""}, {"CASTTITLE", "Maná - Oye"}}, "Maná - Oye", false},
        {{{"FILENAME", "C:\\Music\\Song Name.mp3"}}, "Song Name", false},
        {{{"TITLE", ""}, {"FILENAME", "/música/Otra.canción.flac"}}, "Otra.canción", false},
        {{{"FILENAME", "C:\\Music\\.oculto"}}, ".oculto", false},
        {{{"FILENAME", "C:\\Music\\sin extension"}}, "sin extension", false},
        {{{"FILENAME", mayusculas(audios) + "/voz_1.mp3"}}, "voz_1", true},
        {{{"FILENAME", minusculas(anuncios) + "/Promo.mp3"}}, "Promo", true},
        {{{"FILENAME", texto_de_ruta(DIRS.at("efectos")) + "/risa.mp3"}}, "risa", false},
        {{}, "", false},
    };
    for (auto& c : casos) {
        Json p = _pista(c.a);
        EXPECT_EQ(p["titulo"], c.titulo);
        EXPECT_EQ(p["locucion"], c.locucion) << c.titulo;
        EXPECT_EQ(p.size(), 7u);
    }
    EXPECT_EQ(_pista(std::nullopt), nullptr);
    Json p = _pista(AtributosPista{{"ARTIST", "A"},
                                   {"ALBUM", "B"},
                                   {"YEAR", "1990"},
                                   {"GENRE", "Rock"},
                                   {"DURATION", "04:10"}});
    EXPECT_EQ(p, (Json{{"artista", "A"},
                       {"titulo", ""},
                       {"album", "B"},
                       {"anio", "1990"},
                       {"genero", "Rock"},
                       {"duracion", "04:10"},
                       {"locucion", false}}));
}

// The loop itself: a pass a second on the file, settings read afresh every pass.
TEST_F(Sonando_, ElBucleSigueElArchivoCadaSegundo) {
    pruebas::CarpetaTemporal tmp;
    auto ruta = tmp.ruta() / "np.txt";
    pruebas::escribir(ruta, "A - B");
    cambiar_cfg([&](Json& c) {
        c["programa"] = "otro";
        c["np_archivo"] = texto_de_ruta(ruta);
    });
    double t = ahora();
    hilo_sonando();
    // Waits until the loop sleeps, which means its first pass is over and the record can be read.
    ASSERT_TRUE(tiempo.reloj.esperar_dormidos(1));
    EXPECT_EQ(estado().t, t);
    tiempo.reloj.avanzar_al_proximo();
    // The loop runs in a thread of its own, so moving the clock only wakes it; the result has to
    // be waited for.
    ASSERT_TRUE(pruebas::esperar_que([&] { return estado().t == t + 1; }));
    // The loop must be asleep again before the settings change, or the pass under way could read
    // either program.
    ASSERT_TRUE(tiempo.reloj.esperar_dormidos(1));
    cambiar_cfg([&](Json& c) { c["programa"] = "radioboss"; });
    tiempo.reloj.avanzar_al_proximo();
    ASSERT_TRUE(pruebas::esperar_que([&] { return !estado().ok; }));
    EXPECT_EQ(estado().error, "Configura la conexión con RadioBoss en Ajustes.");
    ASSERT_TRUE(tiempo.reloj.esperar_dormidos(1));
    // The clock jumps to the sleeper's wake time, so the jump of 3 s is the wait the failed pass
    // asked for.
    double antes = ahora();
    tiempo.reloj.avanzar_al_proximo();
    EXPECT_EQ(ahora() - antes, 3);
    // Left asleep on this test's clock, which nobody moves again.
    ASSERT_TRUE(tiempo.reloj.esperar_dormidos(1));
}

}  // namespace
}  // namespace ondivox
