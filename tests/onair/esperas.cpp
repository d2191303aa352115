/*
 * Checks that waits for a point in a song return at the right moment, using a simulated RadioBoss
 * and a test clock so that an hour of music needs no real hour. The fixture starts a playlist,
 * conducir drives a wait while the clock moves, and the wait's polls of the simulator decide when
 * it ends. Results are judged by the returned Final, by the Pendiente the wait fills in and by the
 * requests the simulator logged. CRUCE holds learned crossfade leads outside the fixture, so each
 * test begins with it empty. The last test arms _saltar_resto instead and moves the clock by hand.
 */
#include "onair/esperas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/rutas.h"
#include "core/tiempo.h"
#include "onair/cruce.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/conduccion.h"
#include "tests/fakes/radioboss_simulado.h"

namespace ondivox {
namespace {

using pruebas::PedidoRadioBoss;
using pruebas::PistaSimulada;
using pruebas::RadioBossSimulado;
using pruebas::RespuestaFalsa;

// How a wait ended: its result, the clock, and the song as RadioBoss had it at that instant.
struct Final {
    bool r = false;
    double t = 0;
    std::string archivo;
    long long resto = 0;  // len - pos
};

class Esperas : public ::testing::Test {
  protected:
    Esperas() {
        // CRUCE outlives a single test, so leads learned in one would move the target of the next;
        // it is emptied here and again in the destructor.
        CRUCE.poner({});
        sim.poner_lista({{"C:\\Musica\\a.mp3", 180'000},
                         {"C:\\Musica\\b.mp3", 200'000},
                         {"C:\\Musica\\c.mp3", 3'700'000}});
        sim.reproducir();
        t0 = ahora();
    }
    ~Esperas() override { CRUCE.poner({}); }

    // The song is sampled in the same function that ran the wait, straight after it returns, so
    // resto shows what was left at that moment. It is read from the simulator's own state, which
    // adds no playbackinfo request and leaves lecturas() unchanged. The optional antes callback
    // receives the clock's time during the wait and is where tests pause, resume, cancel or
    // observe.
    Final conducir(const std::function<bool()>& espera,
                   const std::function<void(double)>& antes = {}) {
        return pruebas::conducir(
            tiempo.reloj,
            [&] {
                Final f;
                f.r = espera();
                f.t = ahora();
                auto rep = sim.reproduccion();
                f.archivo = rep.archivo;
                f.resto = rep.len - rep.pos;
                return f;
            },
            antes);
    }
    Final restante(long long ms, bool cruce, const std::function<void(double)>& antes = {}) {
        return conducir([&] { return _esperar_restante(conf, ms, pend, preparar, cruce); }, antes);
    }
    Final mitad(const std::function<void(double)>& antes = {}) {
        return conducir([&] { return _esperar_mitad(conf, pend, preparar); }, antes);
    }
    template <typename T>
    T campo(T Pendiente::*f) {
        // Goes through PENDIENTES.con because antes callbacks read pend while a wait is still in
        // progress; the cancellation test writes to it the same way.
        return PENDIENTES.con([&](auto&) { return pend.*f; });
    }
    // Counts from the start of the simulator's log, so a test with several waits must subtract an
    // earlier count.
    size_t lecturas() { return sim.pedidos("playbackinfo").size(); }
    // The longest time between two playback requests.
    double mayor_intervalo() {
        auto p = sim.pedidos("playbackinfo");
        double m = 0;
        for (size_t i = 1; i < p.size(); ++i) m = std::max(m, p[i].t - p[i - 1].t);
        return m;
    }

    // Declaration order matters: conf is initialised from sim, so sim has to come first, and
    // members are destroyed in reverse, so tiempo outlives the simulator.
    TiempoDePrueba tiempo;
    RadioBossSimulado sim;
    Json conf = sim.conf();
    double t0 = 0;
    Pendiente pend;
    // What was left in the song whenever the routine ran.
    std::vector<long long> preparado_en;
    std::function<void()> preparar = [this] {
        auto r = sim.reproduccion();
        preparado_en.push_back(r.len - r.pos);
    };
};

TEST_F(Esperas, FinalDeCancionConYSinCruceAprendido) {
    struct Caso {
        std::vector<long long> cruce;
        long long ms;
        bool con_cruce;
        // Milliseconds left in the song when the wait should return. With a learned lead it is the
        // lead plus ms: 2500 + 450 = 2950. 2500 is both the mean and the median of the three
        // measures, so this case does not tell them apart. Without con_cruce the measures are
        // ignored and the target is ms itself.
        long long objetivo;
    } casos[] = {
        {{}, 450, true, 450},
        {{2000, 2500, 3000}, 450, true, 2950},
        {{2000, 2500, 3000}, 9000, false, 9000},
        {{2000, 2500, 3000}, 200, false, 200},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.objetivo);
        CRUCE.poner(c.cruce);
        sim.poner_lista({{"C:\\Musica\\a.mp3", 180'000}, {"C:\\Musica\\b.mp3", 200'000}});
        sim.reproducir();
        // A fresh Pendiente for each case, so that resto, pista and falta can only come from this
        // wait.
        pend = Pendiente{};
        preparado_en.clear();
        size_t antes = lecturas();
        Final f = restante(c.ms, c.con_cruce);
        EXPECT_TRUE(f.r);
        EXPECT_EQ(f.archivo, "C:\\Musica\\a.mp3");
        EXPECT_LE(f.resto, c.objetivo);
        // Polls are 0.1 s apart near the end, so the return may come up to one poll late but not
        // early.
        EXPECT_GT(f.resto, c.objetivo - 100);
        EXPECT_EQ(campo(&Pendiente::resto), f.resto);
        EXPECT_EQ(campo(&Pendiente::pista), "C:\\Musica\\a.mp3");
        EXPECT_EQ(campo(&Pendiente::falta), 0);
        ASSERT_EQ(preparado_en.size(), 1u);
        EXPECT_LE(preparado_en[0], c.objetivo + 8000);
        // The routine runs once, at the first poll with no more than 8 s to go before the target.
        // Polls are still up to 3 s apart there, so for a target of 450 it sees between 5450 and
        // 8450 ms left.
        EXPECT_GT(preparado_en[0], c.objetivo + 8000 - 3000);
        // A three-minute song: sleeps of up to 3 s, then 0.1 s in the last 4 s.
        EXPECT_LT(lecturas() - antes, 110u);
        EXPECT_LE(mayor_intervalo(), 3.0005);
    }
}

TEST_F(Esperas, MezclaDeMasDeUnaHora) {
    sim.siguiente();
    sim.siguiente();  // c.mp3, 3700 s
    Final f = restante(450, true);
    EXPECT_TRUE(f.r);
    EXPECT_EQ(f.archivo, "C:\\Musica\\c.mp3");
    EXPECT_LE(f.resto, 450);
    EXPECT_GT(f.resto, 350);
    // The target falls 3699.55 s after the start, with one 0.1 s poll of tolerance.
    EXPECT_NEAR(f.t - t0, 3700 - 0.45, 0.1);
    EXPECT_LT(lecturas(), 3700 / 3 + 60);
    EXPECT_LE(mayor_intervalo(), 3.0005);
    EXPECT_EQ(preparado_en.size(), 1u);
}

TEST_F(Esperas, YaDentroDelObjetivoAlPrimerSondeo) {
    sim.ir_a(180'000 - 300);
    Final f = restante(450, true);
    EXPECT_TRUE(f.r);
    // No sleep at all: 300 ms left is already under 450, so the first reading ends the wait. The
    // routine still runs before the return, even though its usual 8 s of notice is gone.
    EXPECT_EQ(f.t, t0);
    EXPECT_EQ(campo(&Pendiente::resto), 300);
    EXPECT_EQ(preparado_en, std::vector<long long>{300});
    EXPECT_EQ(lecturas(), 1u);
}

TEST_F(Esperas, PausaSeEsperaYDetencionTermina) {
    sim.ir_a(100'000);
    sim.pausar();
    // Resumed after ten minutes paused: the wait follows it to the end of the song.
    bool reanudado = false;
    Final f = restante(450, false, [&](double t) {
        if (!reanudado && t - t0 >= 600) {
            sim.reproducir();
            reanudado = true;
        }
    });
    EXPECT_TRUE(f.r);
    // 80 s of the song remained at the pause, so the end comes near 600 + 80 - 0.45 = 679.55 s.
    // The resume happens at the first callback at or after 600 s, hence the wider tolerance.
    EXPECT_NEAR(f.t - t0, 600 + 80 - 0.45, 1.2);
    EXPECT_LE(f.resto, 450);
    EXPECT_LE(mayor_intervalo(), 3.0005);

    pend = Pendiente{};
    sim.detener();
    double t = ahora();
    f = restante(450, false);
    // Stopped playback ends the wait at once with true, not as a cancellation; the empty resto and
    // pista are what tell it from a normal end.
    EXPECT_TRUE(f.r);
    EXPECT_EQ(f.t, t);
    EXPECT_FALSE(campo(&Pendiente::resto));
    EXPECT_EQ(campo(&Pendiente::pista), "");
}

TEST_F(Esperas, CambioDeCancionAntesDelObjetivoEsUnaMedidaDelCruce) {
    // The next song starts with 3000 ms left, so the 450 ms target is never reached and the wait
    // ends on the change of song. pend keeps the song that was waited for, without a resto.
    sim.poner_cruce(3000);
    Final f = restante(450, true);
    EXPECT_TRUE(f.r);
    EXPECT_EQ(f.archivo, "C:\\Musica\\b.mp3");
    EXPECT_FALSE(campo(&Pendiente::resto));
    EXPECT_EQ(campo(&Pendiente::pista), "C:\\Musica\\a.mp3");
    auto medidas = CRUCE.copia();
    ASSERT_EQ(medidas.size(), 1u);
    // The measure is what the last poll before the change saw left: just over 3000, by at most one
    // 0.1 s poll.
    EXPECT_GT(medidas[0], 3000);
    EXPECT_LE(medidas[0], 3100);
    // The next wait aims at the learned lead and leaves before the next song starts.
    pend = Pendiente{};
    f = restante(450, true);
    EXPECT_EQ(f.archivo, "C:\\Musica\\b.mp3");
    // A measure of 3050, for example, gives a target of 3500, which is reached before the
    // crossfade at 3000.
    EXPECT_LE(f.resto, medidas[0] + 450);
    EXPECT_GT(f.resto, 3000);
}

TEST_F(Esperas, FaltaCuentaLosSegundosHastaElMomento) {
    // The count the operator sees, at every poll of the wait.
    std::vector<std::pair<long long, std::optional<long long>>> vistas;
    restante(450, false, [&](double) {
        auto r = sim.reproduccion();
        vistas.emplace_back(r.len - r.pos, campo(&Pendiente::falta));
    });
    ASSERT_GT(vistas.size(), 50u);
    for (auto& [resto, falta] : vistas) {
        // The clock has not moved since the wait's last poll.
        ASSERT_TRUE(falta);
        // Whole seconds, rounded down and held at zero: 180000 ms left gives 179550 / 1000 = 179,
        // and anything under 1450 gives 0.
        EXPECT_EQ(*falta, std::max(0LL, resto - 450) / 1000) << resto;
    }
}

TEST_F(Esperas, Mitad) {
    struct Caso {
        const char* que;
        long long empieza;  // position at the start of the wait
        std::string archivo;
        // The middle of a.mp3 is at 90 s. From 30 s that is 60 s away; at 100 s it is recent
        // enough to return at once; at 110 s it is too late, so the wait covers the 70 s left plus
        // half of b.mp3, 100 s.
        double espera;  // from the start to the middle that is aimed at
    } casos[] = {
        {"antes de la mitad", 30'000, "C:\\Musica\\a.mp3", 60},
        {"10 s pasada", 100'000, "C:\\Musica\\a.mp3", 0},
        {"20 s pasada: la de la siguiente", 110'000, "C:\\Musica\\b.mp3", 70 + 100},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.que);
        sim.poner_lista({{"C:\\Musica\\a.mp3", 180'000}, {"C:\\Musica\\b.mp3", 200'000}});
        sim.reproducir();
        sim.ir_a(c.empieza);
        pend = Pendiente{};
        preparado_en.clear();
        double t = ahora();
        std::vector<long long> faltas;
        Final f = mitad([&](double) {
            if (auto v = campo(&Pendiente::falta)) faltas.push_back(*v);
        });
        EXPECT_TRUE(f.r);
        EXPECT_EQ(f.archivo, c.archivo);
        EXPECT_GE(f.t - t, c.espera);
        EXPECT_LT(f.t - t, c.espera + 0.1);
        // Unlike the wait for the end of a song, a middle already passed returns without running
        // the routine.
        EXPECT_EQ(preparado_en.size(), c.espera > 0 ? 1u : 0u);
        if (c.espera > 0) {
            EXPECT_EQ(campo(&Pendiente::falta), 0);
        }
        if (c.espera > 60) {
            // While the first song plays out, the count runs to its end.
            ASSERT_FALSE(faltas.empty());
            EXPECT_EQ(faltas.front(), 70);
        }
    }
}

TEST_F(Esperas, MitadEsperaUnaPausa) {
    sim.ir_a(50'000);
    sim.pausar();
    bool reanudado = false;
    Final f = mitad([&](double t) {
        if (!reanudado && t - t0 >= 30) {
            sim.reproducir();
            reanudado = true;
        }
    });
    EXPECT_TRUE(f.r);
    EXPECT_EQ(f.archivo, "C:\\Musica\\a.mp3");
    EXPECT_NEAR(f.t - t0, 30 + 40, 1.2);
}

TEST_F(Esperas, SinDatosSeRindeTrasDiezMinutos) {
    // RadioBoss answers errors for 601 s; a good read in between starts the count again.
    std::optional<double> bien_en;
    sim.interceptar([&](const PedidoRadioBoss& p) -> std::optional<RespuestaFalsa> {
        // Returning nullopt lets the simulator answer normally. The window is shorter than the 2 s
        // between polls, so it lets one good reading through, and its 0.01 s margin absorbs
        // rounding in the summed times.
        if (bien_en && p.t > *bien_en - 0.01 && p.t < *bien_en + 0.5) return std::nullopt;
        return RespuestaFalsa::texto("Error: not ready");
    });
    for (bool con_respiro : {false, true}) {
        SCOPED_TRACE(con_respiro);
        pend = Pendiente{};
        double t = ahora();
        bien_en = con_respiro ? std::optional<double>(t + 500) : std::nullopt;
        std::function<bool()> espera = [&] { return _esperar_restante(conf, 450, pend); };
        // The second pass also covers the other wait. By then the 3700 s song is playing, far from
        // its middle, so the good reading restarts the count without ending the wait.
        if (con_respiro) espera = [&] { return _esperar_mitad(conf, pend); };
        Final f = conducir(espera);
        EXPECT_FALSE(f.r);
        // Giving up marks the Pendiente as cancelled as well as returning false.
        EXPECT_EQ(campo(&Pendiente::cancelado), true);
        double fin = con_respiro ? 500 + 602 : 602;
        EXPECT_NEAR(f.t - t, fin, 2.01);
        EXPECT_LE(mayor_intervalo(), 2.0005);
    }
}

// Replies that take their time: the wait still returns on its moment, not a poll and a reply
// after it, and the rest it stores is what RadioBoss then has left.
TEST_F(Esperas, ConRespuestasLentasSaleEnElMomento) {
    for (double demora : {0.002, 0.030, 0.045}) {
        SCOPED_TRACE(demora);
        sim.interceptar([&](const PedidoRadioBoss&) -> std::optional<RespuestaFalsa> {
            tiempo.reloj.avanzar(demora);  // read on arrival, the reply travels meanwhile
            return std::nullopt;
        });
        CRUCE.poner({1500});
        sim.poner_lista({{"C:\\Musica\\a.mp3", 180'000}, {"C:\\Musica\\b.mp3", 200'000}});
        sim.reproducir();
        sim.ir_a(150'000);
        pend = Pendiente{};
        Final f = restante(450, true);
        EXPECT_TRUE(f.r);
        // Within a millisecond either way: RadioBoss gives whole milliseconds.
        EXPECT_LE(f.resto, 1951);
        // The target is 1500 + 450 = 1950. Being one millisecond off is allowed, not one 0.1 s
        // poll as in the other tests.
        EXPECT_GE(f.resto, 1949);
        EXPECT_NEAR(static_cast<double>(*campo(&Pendiente::resto)), f.resto, 1);

        sim.ir_a(30'000);
        pend = Pendiente{};
        f = mitad();
        EXPECT_TRUE(f.r);
        // 180'000 - f.resto is the position reached, so both checks keep it within 1 ms of 90 s.
        EXPECT_LE(180'000 / 2 - (180'000 - f.resto), 1);
        EXPECT_GE(180'000 / 2 - (180'000 - f.resto), -1);
    }
    // The handler refers to the loop's demora, which no longer exists here, so it must not stay
    // installed.
    sim.interceptar({});
}

TEST_F(Esperas, CancelarTerminaEnUnSondeo) {
    for (bool mitad_ : {false, true}) {
        pend = Pendiente{};
        double t = ahora();
        std::optional<double> cancelado_en;
        auto antes = [&](double ahora_) {
            // Cancels once, at the first callback 20 s in, well before either wait would end by
            // itself; both must then return false within one sleep of at most 3 s.
            if (cancelado_en || ahora_ - t < 20) return;
            cancelado_en = ahora_;
            PENDIENTES.con([&](auto&) { pend.cancelado = true; });
        };
        Final f = mitad_ ? mitad(antes) : restante(450, true, antes);
        EXPECT_FALSE(f.r);
        ASSERT_TRUE(cancelado_en);
        EXPECT_LE(f.t - *cancelado_en, 3.0005);
    }
}

// A voice of 24 ms frames (MPEG-2 Layer III, 8 kbit/s, 24000 Hz).
std::string voz(int tramas) {
    // The explicit length keeps the header's final zero byte, which would otherwise end the
    // literal. With 20 zeros the frame has the 24 bytes its header implies: 72 * 8000 / 24000.
    std::string trama = std::string("\xFF\xF3\x14\x00", 4) + std::string(20, '\0');
    std::string r;
    for (int i = 0; i < tramas; ++i) r += trama;
    return r;
}

TEST_F(Esperas, SaltarElRestoAlAcabarLaVoz) {
    pruebas::CarpetaTemporal tmp;
    struct Caso {
        const char* que;
        int tramas;
        bool cambiar;  // the operator moves to another song meanwhile
        // What the caller says was left in the song. The simulator really has 400 ms left, so
        // -4000 stands for a song found with far more left than expected, and no skip may follow.
        long long resto;
        // The skip fires 0.15 s before the voice ends, but no sooner than 0.3 s: 200 frames last
        // 4.8 s and give 4.65, while 8 frames last 0.192 s and get the minimum.
        double dispara;  // seconds after arming; < 0: no skip armed
        bool siguiente;
    } casos[] = {
        {"4.8 s", 200, false, 400, 4.65, true},
        {"0.192 s", 8, false, 400, 0.3, true},
        {"otra canción", 200, true, 400, 4.65, false},
        {"la canción siguió más de lo dejado", 200, false, -4000, 4.65, false},
        {"sin duración", 0, false, 400, -1, false},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.que);
        auto archivo = tmp.ruta() / (std::string("voz") + std::to_string(c.tramas) + ".mp3");
        pruebas::escribir(archivo, voz(c.tramas));
        sim.poner_lista({{"C:\\Musica\\a.mp3", 180'000}, {"C:\\Musica\\b.mp3", 200'000}});
        sim.reproducir();
        sim.ir_a(180'000 - 400);
        sim.pausar();  // as the voice's overlay does
        if (c.cambiar) sim.siguiente();
        // Counted after the operator's change of song, so the differences below belong to
        // _saltar_resto alone.
        size_t lecturas_antes = lecturas(), saltos_antes = sim.pedidos("next").size();
        double t = ahora();
        _saltar_resto(conf, texto_de_ruta(archivo), "C:\\Musica\\a.mp3", c.resto);
        if (c.dispara < 0) {
            // A file with no frames has no duration, so nothing may go to sleep on the clock.
            EXPECT_FALSE(tiempo.reloj.esperar_dormidos(1, 0.2));
            continue;
        }
        // The skip must already be asleep before the clock moves, or its delay would be counted
        // from the later time.
        ASSERT_TRUE(tiempo.reloj.esperar_dormidos(1));
        tiempo.reloj.avanzar_al_proximo();
        // One playback reading comes before the decision, including when the skip is then dropped;
        // its time shows when the timer fired.
        ASSERT_TRUE(pruebas::esperar_que([&] { return lecturas() == lecturas_antes + 1; }));
        EXPECT_NEAR(sim.pedidos("playbackinfo").back().t - t, c.dispara, 0.0015);
        if (c.siguiente)
            ASSERT_TRUE(
                pruebas::esperar_que([&] { return sim.pedidos("next").size() > saltos_antes; }));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A dropped skip leaves no trace to wait for, so those cases allow 50 ms of real time
        // before checking that no request was sent.
        EXPECT_EQ(sim.pedidos("next").size(), saltos_antes + (c.siguiente ? 1 : 0));
    }
}

}  // namespace
}  // namespace ondivox
