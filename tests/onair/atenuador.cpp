// The ducker and the local playback order against a mixer of the test, in virtual time.
#include "onair/atenuador.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/errores.h"
#include "core/tiempo.h"
#include "onair/reproduccion_local.h"
#include "platform/sistema.h"

namespace ondivox {
namespace {

using plataforma::SesionAudio;

// A session whose volume changes are recorded with the virtual time they happened at.
struct SesionFalsa : SesionAudio {
    // Starts with no recorded steps and no failure set; a test turns failures on later through the
    // public fields.
    SesionFalsa(std::string n, int p, double v) : nombre(std::move(n)), id(p), vol(v) {}
    const std::string& proceso() const override { return nombre; }
    int pid() const override { return id; }
    // A read has three outcomes, checked in this order: an exception while lanza_al_leer is set,
    // nothing once the session has ended, and otherwise the current volume.
    std::optional<double> volumen() override {
        std::lock_guard g(m);
        if (lanza_al_leer) throw std::runtime_error("la sesión desapareció");
        if (terminada) return std::nullopt;
        return vol;
    }
    // A refused change leaves both vol and pasos as they were. As falla_en_paso is compared with
    // the number of accepted steps, and a refusal adds none, a session set to 3 accepts three
    // steps and then refuses until the test changes the field.
    bool fijar_volumen(double v) override {
        std::lock_guard g(m);
        if (terminada || (falla_en_paso >= 0 && static_cast<int>(pasos.size()) == falla_en_paso))
            return false;
        vol = v;
        // The time comes from ahora(), so under the virtual clock the moment of a step can be
        // compared with an exact figure.
        pasos.emplace_back(ahora(), v);
        return true;
    }
    // Reads the volume without the exception or the empty result of volumen(), so a test can also
    // check a session that has been made to fail.
    double valor() {
        std::lock_guard g(m);
        return vol;
    }
    std::mutex m;  // guards everything below; the ducker and the test read from two threads
    std::string nombre;
    int id;
    double vol;
    // Pairs of time and volume, in the order the changes were accepted. The tests read them
    // without the lock, after en_tiempo_virtual has joined the thread that wrote them.
    std::vector<std::pair<double, double>> pasos;
    bool terminada = false;
    bool lanza_al_leer = false;
    // Any negative number turns the refusal off.
    int falla_en_paso = -1;
};

// The state of the sound system as a test sets it up. It must outlive the ducker, whose mixers
// keep a reference to it.
struct Mezcla {
    std::vector<std::shared_ptr<SesionFalsa>> sesiones;
    bool sin_interfaz = false;
    std::atomic<int> aperturas{0};
    // The returned pointer shares ownership with the list, so a test can go on changing and
    // checking the session that the mixers hand out.
    std::shared_ptr<SesionFalsa> agregar(const std::string& n, double v, int pid = 4242) {
        sesiones.push_back(std::make_shared<SesionFalsa>(n, pid, v));
        return sesiones.back();
    }
};

// Holds no sessions of its own: mixers opened one after another give out the same objects, so a
// volume lowered through one is found lowered through the next.
struct MezcladorFalso : plataforma::Mezclador {
    explicit MezcladorFalso(Mezcla& m) : mezcla(m) {}
    // The pointers do not own the sessions; they stay valid as long as the Mezcla keeps its list.
    std::vector<SesionAudio*> sesiones() override {
        if (mezcla.sin_interfaz) throw plataforma::FalloAudio("no hay interfaz de sesiones");
        std::vector<SesionAudio*> r;
        for (auto& s : mezcla.sesiones) r.push_back(s.get());
        return r;
    }
    Mezcla& mezcla;
};

// Gives the ducker its way to open a mixer. The function keeps a reference to m, so m has to be
// alive at each opening.
Atenuador::AbrirMezclador de(Mezcla& m) {
    return [&m] {
        ++m.aperturas;
        return std::make_unique<MezcladorFalso>(m);
    };
}

// Runs `f` in its own thread while the virtual clock follows every sleep.
void en_tiempo_virtual(TiempoDePrueba& t, const std::function<void()>& f) {
    // Set by the worker and read by the loop below while both run, hence atomic.
    std::atomic<bool> fin{false};
    // Needs no lock: the worker writes it before it ends, and it is read after the join.
    std::exception_ptr error;
    // An exception that left the thread's function would end the whole test program, so it is kept
    // here and thrown again in the caller's thread, where EXPECT_THROW can see it.
    std::thread h([&] {
        try {
            f();
        } catch (...) {
            error = std::current_exception();
        }
        // Reached after a failure too; otherwise the loop would never stop.
        fin = true;
    });
    // The clock moves when a sleeper is reported, so virtual time stands still while f computes,
    // and the durations measured do not depend on the speed of the machine.
    while (!fin)
        if (t.reloj.esperar_dormidos(1, 0.02)) t.reloj.avanzar_al_proximo();
    h.join();
    if (error) std::rethrow_exception(error);
}

// An empty proceso leaves the choice of sessions to programa.
const Json ZARA = {{"programa", "zararadio"}, {"proceso", ""}};

// A step is set first and slept on afterwards. On the way down the first comes at 1000 s, the
// twelfth at 1000 + 0.350 * 11 / 12 = 1000.3208 s, and bajar returns at 1000.350 s, after the last
// sleep.
TEST(Atenuador, baja_en_12_pasos_en_350_ms_y_vuelve_en_600_ms) {
    TiempoDePrueba t(1000);
    Mezcla mezcla;
    auto zara = mezcla.agregar("ZaraRadio.exe", 0.8);
    Atenuador a(de(mezcla));

    en_tiempo_virtual(t, [&] { a.bajar(25, ZARA); });
    ASSERT_EQ(zara->pasos.size(), 12u);
    // The count starts at 1 because the first step already moves the volume and the last lands on
    // the target: 0.8 is 0.75 after step 1 and 0.2, a quarter of it, after step 12.
    for (int i = 1; i <= 12; ++i) {
        EXPECT_NEAR(zara->pasos[i - 1].second, 0.8 + (0.2 - 0.8) * i / 12, 1e-9) << i;
        EXPECT_NEAR(zara->pasos[i - 1].first, 1000 + 0.350 / 12 * (i - 1), 1e-6) << i;
    }
    EXPECT_NEAR(ahora(), 1000.350, 1e-6);
    EXPECT_EQ(a.activos_en_vigor(), 1);
    // The saved volume is the one from before the ramp, under the session's process name.
    EXPECT_EQ(a.volumenes_guardados(), (std::map<std::string, double>{{"ZaraRadio.exe", 0.8}}));

    en_tiempo_virtual(t, [&] { a.subir(); });
    ASSERT_EQ(zara->pasos.size(), 24u);
    // The way up covers the same 0.6 in 12 steps of 0.05, so its first step gives 0.2 + 0.05.
    EXPECT_NEAR(zara->pasos[12].second, 0.25, 1e-9);
    EXPECT_NEAR(zara->pasos[23].second, 0.8, 1e-9);
    EXPECT_NEAR(ahora(), 1000.950, 1e-6);
    EXPECT_EQ(a.activos_en_vigor(), 0);
    EXPECT_TRUE(a.volumenes_guardados().empty());
}

TEST(Atenuador, que_sesiones_se_bajan) {
    int propio = plataforma::pid_propio();
    // The cases show that a proceso with text wins over programa, that part of the name is enough,
    // and that case is ignored beyond ASCII too (Ñ and ñ). Sessions with "ondivox" in their name,
    // with the program's own pid or with pid 0 are left alone even when the text matches.
    struct Caso {
        Json conf;
        std::string proceso;
        int pid;
        bool bajada;
    } casos[] = {
        {{{"programa", "otro"}, {"proceso", "zara"}}, "ZaraRadio.exe", 4242, true},
        {{{"programa", "zararadio"}, {"proceso", ""}}, "zararadio", 4242, true},
        {{{"programa", "jazler"}, {"proceso", ""}}, "JAZLER.EXE", 4242, true},
        {{{"programa", "zararadio"}, {"proceso", "jazler"}}, "ZaraRadio.exe", 4242, false},
        {{{"programa", "otro"}, {"proceso", ""}}, "ZaraRadio.exe", 4242, false},
        {{{"programa", "desconocido"}}, "ZaraRadio.exe", 4242, false},
        {{{"programa", "otro"}, {"proceso", "zara"}}, "zara-Ondivox.exe", 4242, false},
        {{{"programa", "otro"}, {"proceso", "ondi"}}, "ondivox.exe", 4242, false},
        {{{"programa", "otro"}, {"proceso", "zara"}}, "zararadio", propio, false},
        {{{"programa", "otro"}, {"proceso", "zara"}}, "zararadio", 0, false},
        {{{"programa", "otro"}, {"proceso", "Ñandú"}}, "radio-ñandú", 4242, true},
    };
    // A new clock, mixer and ducker per case, so that no saved volume or count passes to the next.
    for (auto& c : casos) {
        TiempoDePrueba t;
        Mezcla mezcla;
        auto s = mezcla.agregar(c.proceso, 0.6, c.pid);
        Atenuador a(de(mezcla));
        en_tiempo_virtual(t, [&] { a.bajar(50, c.conf); });
        EXPECT_NEAR(s->valor(), c.bajada ? 0.3 : 0.6, 1e-9) << c.conf.dump() << " " << c.proceso;
        // Runs for the sessions that were not lowered as well: a restore must not move them.
        en_tiempo_virtual(t, [&] { a.subir(); });
        EXPECT_NEAR(s->valor(), 0.6, 1e-9) << c.conf.dump() << " " << c.proceso;
    }
}

// The saved volume belongs to the process name, not to the session. The one entry, 0.8, serves
// both, so a2 also comes back to 0.8 although it began at 0.4.
TEST(Atenuador, las_sesiones_de_un_proceso_comparten_el_volumen_guardado) {
    TiempoDePrueba t;
    Mezcla mezcla;
    auto a1 = mezcla.agregar("zararadio", 0.8);
    auto a2 = mezcla.agregar("zararadio", 0.4);
    Atenuador a(de(mezcla));
    en_tiempo_virtual(t, [&] { a.bajar(25, ZARA); });
    // The first session's volume is the process's: both go to a quarter of it.
    EXPECT_NEAR(a1->valor(), 0.2, 1e-9);
    EXPECT_NEAR(a2->valor(), 0.2, 1e-9);
    en_tiempo_virtual(t, [&] { a.subir(); });
    EXPECT_NEAR(a1->valor(), 0.8, 1e-9);
    EXPECT_NEAR(a2->valor(), 0.8, 1e-9);
}

TEST(Atenuador, dos_atenuaciones_a_la_vez_restauran_solo_al_terminar_la_ultima) {
    TiempoDePrueba t;
    Mezcla mezcla;
    auto zara = mezcla.agregar("zararadio", 0.8);
    Atenuador a(de(mezcla));
    en_tiempo_virtual(t, [&] { a.bajar(25, ZARA); });
    // The second ducking starts from the lowered volume and keeps the first one's original.
    en_tiempo_virtual(t, [&] { a.bajar(50, ZARA); });
    // Half of the saved 0.8, not half of the 0.2 in force, which would give 0.1.
    EXPECT_NEAR(zara->valor(), 0.4, 1e-9);
    EXPECT_EQ(a.activos_en_vigor(), 2);
    // One ducking is still in force, so this lowers the count and leaves the volume alone.
    en_tiempo_virtual(t, [&] { a.subir(); });
    EXPECT_NEAR(zara->valor(), 0.4, 1e-9);
    EXPECT_EQ(a.activos_en_vigor(), 1);
    en_tiempo_virtual(t, [&] { a.subir(); });
    EXPECT_NEAR(zara->valor(), 0.8, 1e-9);
    // A restore too many never takes the count below 0 nor touches the volume.
    en_tiempo_virtual(t, [&] { a.subir(); });
    EXPECT_EQ(a.activos_en_vigor(), 0);
    EXPECT_NEAR(zara->valor(), 0.8, 1e-9);
    // Had the extra restore taken the count to -1, this ducking would leave it at 0 instead of 1.
    en_tiempo_virtual(t, [&] { a.bajar(25, ZARA); });
    EXPECT_EQ(a.activos_en_vigor(), 1);
    EXPECT_NEAR(zara->valor(), 0.2, 1e-9);
}

TEST(Atenuador, un_fallo_dentro_de_bajar_no_deja_nada_bajado) {
    TiempoDePrueba t;
    Mezcla mezcla;
    auto zara = mezcla.agregar("zararadio", 0.8);
    // Same process name as zara, so one call to bajar has to deal with both sessions.
    auto rota = mezcla.agregar("zararadio", 0.5);
    rota->lanza_al_leer = true;
    Atenuador a(de(mezcla));
    EXPECT_THROW(en_tiempo_virtual(t, [&] { a.bajar(25, ZARA); }), std::runtime_error);
    EXPECT_EQ(a.activos_en_vigor(), 0);
    EXPECT_TRUE(a.volumenes_guardados().empty());
    EXPECT_NEAR(zara->valor(), 0.8, 1e-9);

    // Inside another ducking the count comes back to that one's, and its restore still works.
    rota->lanza_al_leer = false;
    en_tiempo_virtual(t, [&] { a.bajar(25, ZARA); });
    rota->lanza_al_leer = true;
    EXPECT_THROW(en_tiempo_virtual(t, [&] { a.bajar(10, ZARA); }), std::runtime_error);
    EXPECT_EQ(a.activos_en_vigor(), 1);
    // rota still throws when read, yet this restore must finish without an exception and bring
    // zara back to the 0.8 saved by the first ducking.
    en_tiempo_virtual(t, [&] { a.subir(); });
    EXPECT_NEAR(zara->valor(), 0.8, 1e-9);
}

// A refused step ends the ramp of that session alone: it stays at 0.8 - 0.6 * 3 / 12 = 0.65 while
// the other goes on to 0.2. The session that has ended gives no volume and must not disturb
// either.
TEST(Atenuador, una_rampa_que_falla_se_detiene_y_el_resto_sigue) {
    TiempoDePrueba t;
    Mezcla mezcla;
    auto falla = mezcla.agregar("zararadio", 0.8);
    falla->falla_en_paso = 3;  // the fourth step is refused
    auto buena = mezcla.agregar("zararadio", 0.8);
    auto terminada = mezcla.agregar("zararadio", 0.8);
    terminada->terminada = true;
    Atenuador a(de(mezcla));
    en_tiempo_virtual(t, [&] { a.bajar(25, ZARA); });
    EXPECT_EQ(falla->pasos.size(), 3u);
    EXPECT_NEAR(falla->valor(), 0.8 - 0.6 * 3 / 12, 1e-9);
    EXPECT_NEAR(buena->valor(), 0.2, 1e-9);
    EXPECT_EQ(a.activos_en_vigor(), 1);
    // The session accepts changes again, and the restore takes it from 0.65 to the saved 0.8.
    falla->falla_en_paso = -1;
    en_tiempo_virtual(t, [&] { a.subir(); });
    EXPECT_NEAR(falla->valor(), 0.8, 1e-9);
    EXPECT_NEAR(buena->valor(), 0.8, 1e-9);
}

TEST(Atenuador, sin_interfaz_de_sesiones_nada_se_baja_y_lista_lo_dice) {
    TiempoDePrueba t;
    Mezcla mezcla;
    mezcla.sin_interfaz = true;
    Atenuador a(de(mezcla));
    en_tiempo_virtual(t, [&] { a.bajar(25, ZARA); });
    // The ducking counts although no session could be reached, so the subir that pairs with it
    // brings the count back to 0.
    EXPECT_EQ(a.activos_en_vigor(), 1);
    en_tiempo_virtual(t, [&] { a.subir(); });
    EXPECT_EQ(a.activos_en_vigor(), 0);
    // Unlike bajar, which goes on without a mixer, lista reports the failure as an ErrorUsuario
    // with a fixed prefix before the mixer's own text.
    try {
        a.lista();
        FAIL() << "lista sin mezclador";
    } catch (const ErrorUsuario& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string(plataforma::PREFIJO_FALLO_MEZCLADOR) + "no hay interfaz de sesiones");
    }
}

TEST(Atenuador, lista_da_los_procesos_distintos_y_ordenados) {
    Mezcla mezcla;
    mezcla.agregar("zararadio", 1);
    mezcla.agregar("ZaraRadio.exe", 1);
    mezcla.agregar("chrome.exe", 1);
    mezcla.agregar("zararadio", 1);
    mezcla.agregar("ondivox.exe", 1, plataforma::pid_propio());
    mezcla.agregar("", 1);                        // its name could not be read
    mezcla.agregar("Sonidos del sistema", 1, 0);  // no process
    Atenuador a(de(mezcla));
    // Equal names are merged, but names that differ in case or extension stay apart. Capitals sort
    // before small letters, which puts ZaraRadio.exe ahead of chrome.exe. The program's own
    // process is listed although it is never ducked.
    EXPECT_EQ(a.lista(), (std::vector<std::string>{"ZaraRadio.exe", "chrome.exe", "ondivox.exe",
                                                   "zararadio"}));
}

TEST(ReproduccionLocal, modos_y_niveles) {
    struct Caso {
        std::string modo, local;
    } modos[] = {{"entre", "intro"},
                 {"salida", "intro"},
                 {"despues", "intro"},
                 {"intro", "intro"},
                 {"mitad", "ahora_encima"},
                 {"ahora_encima", "ahora_encima"},
                 {"ahora_pausa", "ahora_pausa"},
                 {"ahora_corta", "ahora_pausa"},
                 {"", "ahora_pausa"},
                 {"cualquiera", "ahora_pausa"}};
    // Modes that wait for a point in the song become intro, and whatever is empty or unknown
    // becomes ahora_pausa.
    for (auto& c : modos) EXPECT_EQ(modo_local(c.modo), c.local) << c.modo;

    // ahora_pausa gives 0 whatever was asked. Otherwise a number in text is read and held to 100,
    // so "150" gives 100; text that is no number falls back to nivel_musica, null or empty text to
    // duck_nivel, and 25 is used when the configuration has neither.
    Json conf = {{"nivel_musica", 40}, {"duck_nivel", 15}};
    EXPECT_EQ(nivel_local("ahora_pausa", 70, conf), 0);
    EXPECT_EQ(nivel_local("ahora_encima", 70, conf), 70);
    EXPECT_EQ(nivel_local("intro", "150", conf), 100);
    EXPECT_EQ(nivel_local("intro", "no", conf), 40);
    EXPECT_EQ(nivel_local("intro", nullptr, conf), 15);
    EXPECT_EQ(nivel_local("ahora_encima", "", conf), 15);
    EXPECT_EQ(nivel_local("ahora_encima", nullptr, Json::object()), 25);
}

TEST(ReproduccionLocal, dos_voces_a_la_vez_suenan_una_tras_otra_y_siempre_se_restaura) {
    TiempoDePrueba t;
    Mezcla mezcla;
    auto zara = mezcla.agregar("zararadio", 0.8);
    Atenuador a(de(mezcla));
    std::mutex m;  // guards sonando, solapes and orden
    int sonando = 0, solapes = 0;
    std::vector<std::string> orden;
    std::promise<void> suelta;
    auto primera_suelta = suelta.get_future().share();
    // The player runs on the threads of both voices, so its counters are touched under m, and the
    // lock is released before the long wait.
    Reproductor falso = [&](const std::filesystem::path& ruta) {
        bool primera;
        {
            std::lock_guard g(m);
            // More than one voice inside the player at a time counts as an overlap.
            if (++sonando > 1) ++solapes;
            orden.push_back(ruta.string());
            primera = orden.size() == 1;
        }
        EXPECT_NEAR(zara->valor(), 0.2, 1e-9);  // the music is down while the voice plays
        // The first voice plays until the test lets it end, however far the clock goes.
        if (primera) primera_suelta.wait();
        {
            std::lock_guard g(m);
            --sonando;
        }
        // Thrown after sonando has gone down, so the failed voice does not count as still playing
        // when the next one starts.
        if (ruta == "mala.mp3") throw ErrorUsuario("no suena");
    };
    std::atomic<int> terminadas{0};
    std::atomic<int> fallidas{0};
    auto voz = [&](const char* ruta) {
        return std::thread([&, ruta] {
            try {
                reproducir_atenuado(ruta, 25, ZARA, a, falso);
            } catch (const ErrorUsuario&) {
                ++fallidas;
            }
            // Counted after reproducir_atenuado has returned or thrown, so a count of 2 means that
            // both calls are over.
            ++terminadas;
        });
    };
    auto v1 = voz("mala.mp3");
    auto v2 = voz("buena.mp3");
    // Moves the clock as en_tiempo_virtual does, but until a condition holds, because here two
    // threads sleep and the test must act halfway.
    auto seguir = [&](const std::function<bool()>& hasta) {
        while (!hasta())
            if (t.reloj.esperar_dormidos(1, 0.01)) t.reloj.avanzar_al_proximo();
    };
    seguir([&] {
        std::lock_guard g(m);
        return !orden.empty();
    });
    // The other voice has had every chance to start meanwhile.
    auto hasta = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // These 300 ms are real time. The first voice is blocked on a future, not on the clock, so it
    // keeps its turn however far the clock goes.
    seguir([&] { return std::chrono::steady_clock::now() > hasta; });
    {
        std::lock_guard g(m);
        EXPECT_EQ(orden.size(), 1u);
    }
    suelta.set_value();
    seguir([&] { return terminadas == 2; });
    v1.join();
    v2.join();
    EXPECT_EQ(solapes, 0);
    EXPECT_EQ(orden.size(), 2u);
    // Either thread may go first, so the failure is expected wherever mala.mp3 stands in the
    // order.
    EXPECT_EQ(fallidas, orden[0] == "mala.mp3" || orden[1] == "mala.mp3" ? 1 : 0);
    EXPECT_EQ(a.activos_en_vigor(), 0);
    EXPECT_NEAR(zara->valor(), 0.8, 1e-9);
}

}  // namespace
}  // namespace ondivox
