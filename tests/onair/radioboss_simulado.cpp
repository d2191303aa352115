// The RadioBoss simulator is the test equipment of every on-air test: its clock-driven
// playback, crossfade and pauses are checked here.
#include "tests/fakes/radioboss_simulado.h"

#include <gtest/gtest.h>

#include "core/tiempo.h"
#include "onair/radioboss.h"
#include "platform/http.h"

namespace ondivox {
namespace {

using pruebas::PistaSimulada;
using pruebas::RadioBossSimulado;
using pruebas::ReproduccionSimulada;

// The attributes of the first element `nombre` in an XML text.
std::map<std::string, std::string> elemento(const std::string& xml, const std::string& nombre) {
    // The space after the name stops a longer name with the same start from matching. An element
    // without attributes is not found either and gives an empty map.
    size_t i = xml.find("<" + nombre + " ");
    if (i == std::string::npos) return {};
    return pruebas::atributos_xml(xml.substr(i, xml.find('>', i) + 1 - i));
}

// The reply's bytes as sent, byte order mark included.
std::string crudo(const RadioBossSimulado& s) {
    // Asks over plain HTTP, so the mark and the line ends can be checked before any client code
    // reads the reply.
    plataforma::PeticionHttp p;
    p.url =
        "http://127.0.0.1:" + std::to_string(s.puerto()) + "/?pass=clave-rb&action=playbackinfo";
    return plataforma::http_pedir(p).cuerpo;
}

// Three tracks of 10, 20 and 30 s make a 60 s round, already playing from position 0 when a test
// begins. tiempo is declared before sim, so the test clock is in place before the simulator is
// built and goes away after it.
class Simulador : public ::testing::Test {
  protected:
    Simulador() {
        sim.poner_lista({{"C:\\a.mp3", 10'000, "Maná", "Rayando el sol", "", "1990", "Rock"},
                         {"C:\\b.mp3", 20'000},
                         {"C:\\c.mp3", 30'000}});
        sim.reproducir();
    }
    void avanzar(double s) { tiempo.reloj.avanzar(s); }
    std::tuple<std::string, long long, std::string> donde() {
        ReproduccionSimulada r = sim.reproduccion();
        return {r.archivo, r.pos, r.estado};
    }

    TiempoDePrueba tiempo;
    RadioBossSimulado sim;
};

TEST_F(Simulador, LaPosicionSigueAlRelojYLasPistasSeSuceden) {
    avanzar(4.5);
    EXPECT_EQ(donde(), std::make_tuple("C:\\a.mp3", 4500LL, "play"));
    // 10.5 s in all: the first track's 10 s are over and the second is 500 ms in.
    avanzar(6);
    EXPECT_EQ(donde(), std::make_tuple("C:\\b.mp3", 500LL, "play"));
    avanzar(19.5 + 30 + 1);  // the list starts again
    EXPECT_EQ(donde(), std::make_tuple("C:\\a.mp3", 1000LL, "play"));
    avanzar(3600 * 5);  // hours of virtual time in one step
    EXPECT_EQ(sim.reproduccion().estado, "play");
}

TEST_F(Simulador, ElCruceEmpiezaLaSiguienteAntesDelFinal) {
    // The next track starts 2000 ms before the end, at 8000 ms of the first one. At 7999 ms it
    // still waits; 2 ms later, at 8001, it is 1 ms in.
    sim.poner_cruce(2000);
    avanzar(7.999);
    EXPECT_EQ(donde(), std::make_tuple("C:\\a.mp3", 7999LL, "play"));
    avanzar(0.002);
    EXPECT_EQ(donde(), std::make_tuple("C:\\b.mp3", 1LL, "play"));
}

TEST_F(Simulador, PausaYDetencion) {
    avanzar(3);
    sim.pausar();
    // Paused time does not count: 100 s later the position is still 3000, and playing resumes from
    // there.
    avanzar(100);
    EXPECT_EQ(donde(), std::make_tuple("C:\\a.mp3", 3000LL, "pause"));
    sim.reproducir();
    avanzar(1);
    EXPECT_EQ(donde(), std::make_tuple("C:\\a.mp3", 4000LL, "play"));
    sim.detener();
    EXPECT_EQ(donde(), std::make_tuple("", 0LL, "stop"));
    sim.reproducir();
    EXPECT_EQ(donde(), std::make_tuple("C:\\a.mp3", 0LL, "play"));
}

TEST_F(Simulador, SinRepetirSeDetieneAlFinal) {
    RadioBossSimulado::Opciones o;
    o.repetir = false;
    RadioBossSimulado s(o);
    s.poner_lista({{"C:\\a.mp3", 1000}});
    s.reproducir();
    // With no repeat the last track has nothing after it, so the playback stops once its 1000 ms
    // pass.
    EXPECT_EQ(s.reproduccion().siguiente, "");
    avanzar(1.5);
    EXPECT_EQ(s.reproduccion().estado, "stop");
}

TEST_F(Simulador, RespuestaDeReproduccion) {
    sim.ir_a(2500);
    std::string bytes = crudo(sim);
    // The byte order mark comes every other time; the document ends with CR LF.
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF<Info>", 0), 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 9), "</Info>\r\n");
    std::string otra = crudo(sim);
    EXPECT_EQ(otra.rfind("<Info>", 0), 0u);

    std::string xml = rb_reproduccion(sim.conf());
    auto playback = elemento(xml, "Playback");
    EXPECT_EQ(playback["pos"], "2500");
    EXPECT_EQ(playback["len"], "10000");
    EXPECT_EQ(playback["state"], "play");
    // elemento takes the first match, so the text is cut here to get this track and not another's
    // TRACK.
    std::string actual = xml.substr(xml.find("<CurrentTrack>"));
    auto pista = elemento(actual, "TRACK");
    EXPECT_EQ(pista["FILENAME"], "C:\\a.mp3");
    EXPECT_EQ(pista["ARTIST"], "Maná");
    EXPECT_EQ(pista["CASTTITLE"], "Maná - Rayando el sol");
    EXPECT_EQ(pista["DURATION"], "00:10");
    EXPECT_EQ(pista["YEAR"], "1990");
    EXPECT_EQ(pista.count("ALBUM"), 0u);  // an empty tag may be absent
    EXPECT_EQ(elemento(xml.substr(xml.find("<NextTrack>")), "TRACK")["FILENAME"], "C:\\b.mp3");

    sim.poner_lista({});
    xml = rb_reproduccion(sim.conf());
    EXPECT_NE(xml.find("<CurrentTrack></CurrentTrack>"), std::string::npos);
    EXPECT_EQ(elemento(xml, "Playback")["state"], "stop");
}

// A pausing overlay holds the playlist for the voice's length; one above the music does not.
TEST_F(Simulador, OverlaysYPedidosConSuHora) {
    Json c = sim.conf();
    sim.poner_largo("C:\\voz.mp3", 4000);
    // Adds an event and returns the id the simulator gave it, read from the end of its list.
    auto agregar = [&](bool pausar) {
        std::string el = "<item FileName=\"C:\\voz.mp3\" MuteLev=\"0\" PausePlaylist=\"" +
                         std::string(pausar ? "True" : "False") + "\" TaskName=\"Ondivox\" />";
        rb(c, {{"action", "schedule"}, {"type", "add"}, {"event", el}});
        return sim.eventos().back().id;
    };
    // The time of a shot is rounded to the millisecond, 1.2346 to 1.235, while the position is cut
    // down to 1234.
    avanzar(1.2346);
    rb(c, {{"action", "schedule"}, {"type", "run"}, {"id", agregar(true)}});
    ASSERT_EQ(sim.disparos().size(), 1u);
    EXPECT_DOUBLE_EQ(sim.disparos()[0].t, 1'750'000'001.235);
    EXPECT_EQ(sim.disparos()[0].largo_ms, 4000);
    avanzar(3.9);
    EXPECT_EQ(sim.reproduccion().estado, "pause");
    EXPECT_EQ(sim.reproduccion().pos, 1234);
    // 4.1 s after the shot: the hold ended at 4 s and the music has played 100 ms more, from
    // 1234.6 to 1334.6, read as 1334.
    avanzar(0.2);
    EXPECT_EQ(sim.reproduccion().estado, "play");
    EXPECT_EQ(sim.reproduccion().pos, 1334);

    rb(c, {{"action", "schedule"}, {"type", "run"}, {"id", agregar(false)}});
    // Nothing is held this time, so the whole second counts: 1334 becomes 2334.
    avanzar(1);
    EXPECT_EQ(sim.reproduccion().pos, 2334);
    EXPECT_EQ(sim.pedidos("schedule/run").size(), 2u);
    EXPECT_DOUBLE_EQ(sim.pedidos().front().t, 1'750'000'001.235);
}

}  // namespace
}  // namespace ondivox
