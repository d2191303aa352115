// The road to the air against the RadioBoss simulator, in virtual time: what each mode asks
// RadioBoss, when the waiting ones fire, what reaches the history; and the local road with a
// mixer and a player of the test.
#include "onair/despacho.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>

#include "core/almacen.h"
#include "core/errores.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "onair/cruce.h"
#include "onair/eventos.h"
#include "onair/sonando.h"
#include "sections/estado_prog.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/voz_mp3.h"

namespace ondivox {
namespace {

using pruebas::PistaSimulada;
using pruebas::RadioBossSimulado;

const char* const CANCION = "C:\\Musica\\a.mp3";
const char* const OTRA = "C:\\Musica\\b.mp3";
const char* const NO_ACEPTO =
    "RadioBoss no aceptó el evento. Activa su Programador o usa el modo 'cortando la canción'.";

// The result is dereferenced unchecked, so pass a mode that has a label.
std::string etiqueta(const std::string& modo) {
    return *etiqueta_modo(modo);
}

// Moves the virtual clock to each sleeper's deadline until `hasta` holds (at most 120 s of
// real time, against a hang: under a loaded Wine a long wait takes some 30 s); `antes` sees
// the clock before each move.
class Conductor {
  public:
    explicit Conductor(TiempoVirtual& r) : reloj(r) {}
    // Returns false when the real-time limit runs out, so a test fails instead of hanging. The
    // function given as `antes` runs on the test's thread and may change things, such as
    // cancelling an item or changing the song, before the next sleeper wakes.
    bool seguir(const std::function<bool()>& hasta, const std::function<void(double)>& antes = {}) {
        auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!hasta()) {
            if (std::chrono::steady_clock::now() > limite) return false;
            // The condition is checked again after the wait because it may have come true
            // meanwhile. Moving the clock then would spoil the tests that compare ahora() with the
            // moment something happened.
            if (!reloj.esperar_dormidos(1, 0.005) || hasta()) continue;
            if (antes) antes(reloj.ahora());
            reloj.avanzar_al_proximo();
        }
        return true;
    }
    TiempoVirtual& reloj;
};

// Goes through con because items leave the list on other threads while the clock is driven.
size_t pendientes() {
    return PENDIENTES.con([](auto& items) { return items.size(); });
}

// Gives back a shared pointer, so the item can still be read or cancelled after it has left the
// list; null when nothing waits.
std::shared_ptr<Pendiente> primero() {
    return PENDIENTES.con([](auto& items) { return items.empty() ? nullptr : items.front(); });
}

// Sets a mark and nothing more: the item leaves the list when its own wait next looks at it.
void cancelar(const std::shared_ptr<Pendiente>& p) {
    PENDIENTES.con([&](auto&) { p->cancelado = true; });
}

// The newest entry comes first, so the tests read index 0 after an airing. With nothing written
// yet it gives an empty array.
Json historial() {
    return leer_json("historial", Json::array());
}

// A test starts 150 s into a song of 180 s, so 30 s are left before the next one. The lists shared
// by the process are emptied at both ends, so that measures and events do not pass from one test
// to another.
class Despacho : public ::testing::Test {
  protected:
    Despacho() {
        CRUCE.poner({});
        EVENTOS.poner({});
        sim.poner_lista({{CANCION, 180'000}, {OTRA, 200'000}});
        sim.reproducir();
        sim.ir_a(150'000);
        voz = DIRS["audios"] / "20260101_101010_abcdef.mp3";
        std::ofstream(voz, std::ios::binary) << pruebas::voz_mp3();
    }
    ~Despacho() override {
        CRUCE.poner({});
        EVENTOS.poner({});
    }

    // Drives the clock until every pending item is gone.
    bool hasta_que_salgan(const std::function<void(double)>& antes = {}) {
        // False means that the limit of the Conductor ran out with items still waiting.
        return conductor.seguir([] { return pendientes() == 0; }, antes);
    }

    pruebas::EstadoLimpio limpio;
    TiempoDePrueba tiempo;
    // Keeps a reference to the clock inside tiempo, so it has to be declared after it.
    Conductor conductor{tiempo.reloj};
    pruebas::AlmacenDePrueba almacen;
    RadioBossSimulado sim;
    // Taken from the simulator, which must therefore be declared before it.
    Json conf = sim.conf();
    std::filesystem::path voz;
};

TEST_F(Despacho, ModosInmediatosPidenLoSuyoYSeAnotan) {
    // The table covers the requested mode, the configured one used when the request is empty, and
    // an unknown name, which airs as ahora_encima.
    struct Caso {
        std::string modo;
        std::string conf_modo;             // the configured mode
        std::vector<std::string> pedidos;  // besides the playback reads
        long long nivel;                   // of the fired overlay, -1: none
        bool pausar;
        std::string etiqueta;
    } casos[] = {
        {"despues", "", {"inserttrack"}, -1, false, "despues"},
        {"ahora_corta", "", {"inserttrack", "next"}, -1, false, "ahora_corta"},
        {"ahora_pausa", "", {"schedule/run"}, 0, true, "ahora_pausa"},
        {"ahora_encima", "", {"schedule/run"}, 40, false, "ahora_encima"},
        {"no es un modo", "", {"schedule/run"}, 40, false, "ahora_encima"},
        {"", "ahora_corta", {"inserttrack", "next"}, -1, false, "ahora_corta"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.modo);
        Json cf = conf;
        if (!c.conf_modo.empty()) cf["modo"] = c.conf_modo;
        // The simulator's records pile up over the cases, so each case looks at what was added
        // after this point.
        size_t antes = sim.pedidos().size();
        size_t disparos = sim.disparos().size();
        // The level 40 is asked for in all cases, yet ahora_pausa has to fire with level 0 and the
        // pause set.
        EXPECT_EQ(al_aire(cf, voz, c.modo, tipos::LOCUCION, "Hola", 40), "ok");
        EXPECT_EQ(pendientes(), 0u);
        std::vector<std::string> hechos;
        auto todos = sim.pedidos();
        // Compares just the requests that put something on air or skip a song; the other kinds are
        // left out of the comparison.
        for (size_t i = antes; i < todos.size(); ++i)
            if (todos[i].que == "inserttrack" || todos[i].que == "next" ||
                todos[i].que == "schedule/run")
                hechos.push_back(todos[i].que);
        EXPECT_EQ(hechos, c.pedidos);
        for (size_t i = antes; i < todos.size(); ++i)
            if (todos[i].que == "inserttrack") {
                EXPECT_EQ(todos[i].parametro("pos"), "-2");
                EXPECT_EQ(todos[i].parametro("filename"), texto_de_ruta(voz));
            }
        // A case with -1 goes in through inserttrack and has no overlay to look at.
        if (c.nivel >= 0) {
            ASSERT_EQ(sim.disparos().size(), disparos + 1);
            auto d = sim.disparos().back();
            EXPECT_EQ(d.nivel, c.nivel);
            EXPECT_EQ(d.pausar, c.pausar);
            EXPECT_EQ(d.archivo, texto_de_ruta(voz));
        }
        Json h = historial()[0];
        // The entry carries the label of the mode that was used, which differs from the requested
        // one for an empty or unknown name.
        EXPECT_EQ(h["modo"], etiqueta(c.etiqueta));
        EXPECT_EQ(h["ok"], true);
        EXPECT_EQ(h["texto"], "Hola");
    }
}

TEST_F(Despacho, SinRespuestaDeRadioBossUnaEntradaYElMismoError) {
    sim.rechazar();
    // One mode that fires an overlay and one that inserts a track: both roads must report the
    // failure alike, by an exception to the caller and an entry in the history with the same text.
    for (std::string modo : {"ahora_encima", "despues"}) {
        SCOPED_TRACE(modo);
        size_t antes = historial().size();
        std::string mensaje;
        try {
            al_aire(conf, voz, modo, tipos::EFECTO, "Aplausos");
            ADD_FAILURE() << "no falló";
        } catch (const ErrorUsuario& e) {
            mensaje = e.what();
        }
        // rfind with position 0 finds the text at the start or not at all, so the message may go
        // on after the address.
        EXPECT_EQ(
            mensaje.rfind(
                "No responde RadioBoss en 127.0.0.1:" + std::to_string(sim.puerto()) + ".", 0),
            0u)
            << mensaje;
        Json h = historial();
        // Exactly one more, so the failure is not written twice on its way up to the caller.
        ASSERT_EQ(h.size(), antes + 1);
        EXPECT_EQ(h[0]["ok"], false);
        EXPECT_EQ(h[0]["error"], mensaje);
        EXPECT_EQ(h[0]["tipo"], tipos::EFECTO);
        EXPECT_EQ(h[0]["modo"], etiqueta(modo));
    }
}

TEST_F(Despacho, ModosDeEsperaSalenEnSuMomento) {
    // The waiting modes with and without an overlap between songs. All but intro fire an event
    // that was added to RadioBoss beforehand; intro adds its event when its moment comes.
    struct Caso {
        std::string modo;
        long long cruce;
        long long nivel;  // of the fired overlay
        bool pausar;
        bool preparado;  // fired the event prepared before the moment
    } casos[] = {
        {"entre", 0, 0, true, true},       {"entre", 2500, 0, true, true},
        {"salida", 2500, 40, false, true}, {"mitad", 0, 40, false, true},
        {"intro", 0, 40, false, false},
    };
    // Longer than what a_json gives, so the cut to 120 characters shows.
    const std::string largo(300, 'x');
    for (auto& c : casos) {
        SCOPED_TRACE(c.modo + " " + std::to_string(c.cruce));
        // A single measure is its own median, so 2500 becomes the margin; an empty list gives a
        // margin of 0.
        CRUCE.poner(c.cruce ? std::vector<long long>{c.cruce} : std::vector<long long>{});
        sim.poner_cruce(c.cruce);
        sim.poner_lista({{CANCION, 180'000}, {OTRA, 200'000}});
        sim.reproducir();
        // mitad fires at 90 s of the 180 s song, so it has to start before that; the others start
        // with 30 s left.
        sim.ir_a(c.modo == "mitad" ? 60'000 : 150'000);
        size_t agregados = sim.pedidos("schedule/add").size();
        size_t disparos = sim.disparos().size();
        Json cf = conf;
        cf["entre_limpio"] = false;

        // The call returns at once with the item already in the list, which is why primero() can
        // be read on the next line without moving the clock.
        EXPECT_EQ(al_aire(cf, voz, c.modo, tipos::LOCUCION, largo, 40), "espera");
        auto p = primero();
        ASSERT_TRUE(p);
        {
            Json j = PENDIENTES.con([&](auto&) { return p->a_json(); });
            EXPECT_EQ(j["texto"], std::string(120, 'x'));
            EXPECT_EQ(j["modo"], etiqueta(c.modo));
            EXPECT_EQ(j["tipo"], tipos::LOCUCION);
            EXPECT_EQ(j["url"], "/media/audios/20260101_101010_abcdef.mp3");
        }
        // The playlist position when the overlay was asked for.
        std::mutex m;  // the interceptor runs on the simulator's threads
        std::optional<pruebas::ReproduccionSimulada> al_disparar;
        // This interceptor just watches: by returning nothing it leaves the answer to the
        // simulator. The playback is read before m is taken, so m is not held during that call.
        sim.interceptar(
            [&](const pruebas::PedidoRadioBoss& r) -> std::optional<pruebas::RespuestaFalsa> {
                if (r.que != "schedule/run") return std::nullopt;
                auto rep = sim.reproduccion();
                std::lock_guard g(m);
                al_disparar = rep;
                return std::nullopt;
            });
        ASSERT_TRUE(hasta_que_salgan());
        // The interceptor refers to variables of this pass of the loop, so it has to be removed
        // before they go away.
        sim.interceptar({});
        std::lock_guard g(m);

        ASSERT_EQ(sim.disparos().size(), disparos + 1);
        auto d = sim.disparos().back();
        EXPECT_EQ(d.nivel, c.nivel);
        EXPECT_EQ(d.pausar, c.pausar);
        ASSERT_TRUE(al_disparar);
        // Milliseconds left in the song when the event was fired.
        long long resto = al_disparar->len - al_disparar->pos;
        if (c.modo == "entre" || c.modo == "salida") {
            // entre fires 450 ms before the end and salida 9000 ms, both earlier by the overlap.
            // For salida with 2500 the target is 11500 ms left. Firing early is not accepted, and
            // being late is accepted by less than 150 ms, so the remainder has to lie above 11350
            // and not above 11500.
            long long objetivo = (c.modo == "entre" ? 450 : 9000) + c.cruce;
            EXPECT_EQ(al_disparar->archivo, CANCION);
            EXPECT_LE(resto, objetivo);
            EXPECT_GT(resto, objetivo - 150);
        } else if (c.modo == "mitad") {
            EXPECT_GE(al_disparar->pos, 90'000);
            EXPECT_LT(al_disparar->pos, 90'150);
        } else {
            // 200 ms before the end, then 1.2 s: into the next song's intro.
            EXPECT_EQ(al_disparar->archivo, OTRA);
            EXPECT_GE(al_disparar->pos, 1000);
            EXPECT_LT(al_disparar->pos, 1150);
        }
        // Prepared 8 s before: one add, long before the moment; the moment only fires it.
        auto agregadas = sim.pedidos("schedule/add");
        ASSERT_EQ(agregadas.size(), agregados + 1);
        // A prepared event was added at least 5 s before it fired; the one for intro was added
        // less than 0.2 s before.
        if (c.preparado)
            EXPECT_GE(d.t - agregadas.back().t, 5.0);
        else
            EXPECT_LT(d.t - agregadas.back().t, 0.2);
        // A fired event is not deleted by the engine, so no deletion is expected in any of the
        // cases.
        EXPECT_TRUE(sim.borrados().empty());
        Json h = historial()[0];
        EXPECT_EQ(h["ok"], true);
        EXPECT_EQ(h["modo"], etiqueta(c.modo));
        // Compares as many characters as the history kept, so the entry may be cut at whatever
        // length it uses as long as it is the start of the text.
        EXPECT_EQ(h["texto"], largo.substr(0, h["texto"].get<std::string>().size()));
        EXPECT_TRUE(sim.pedidos("next").empty());
    }
}

TEST_F(Despacho, EntreSaltaElRestoDeLaCancionSoloSiSePide) {
    for (bool limpio_ : {true, false}) {
        SCOPED_TRACE(limpio_);
        sim.poner_lista({{CANCION, 180'000}, {OTRA, 200'000}});
        sim.reproducir();
        // Leaves 10 s of the song, still more than the 8 s of preparation before the moment.
        sim.ir_a(170'000);
        Json cf = conf;
        cf["entre_limpio"] = limpio_;
        // The requests of the earlier pass stay recorded, so the skip is looked for as a growth of
        // this count.
        size_t siguientes = sim.pedidos("next").size();
        EXPECT_EQ(al_aire(cf, voz, "entre"), "espera");
        ASSERT_TRUE(hasta_que_salgan());
        double disparo = sim.disparos().back().t;
        if (!limpio_) {
            // No skip was armed: nothing sleeps to send it.
            EXPECT_FALSE(tiempo.reloj.esperar_dormidos(1, 0.3));
            EXPECT_EQ(sim.pedidos("next").size(), siguientes);
            continue;
        }
        // The skip comes just before the voice (about 1 s) ends.
        ASSERT_TRUE(conductor.seguir([&] { return sim.pedidos("next").size() > siguientes; }));
        auto n = sim.pedidos("next");
        ASSERT_EQ(n.size(), siguientes + 1);
        {
            // Virtual seconds between the firing and the skip. The voice lasts about 1 s, so the
            // window accepts a skip shortly before its end and rejects one sent together with the
            // voice.
            EXPECT_GT(n.back().t - disparo, 0.3);
            EXPECT_LT(n.back().t - disparo, 1.2);
        }
    }
}

TEST_F(Despacho, EnElMomentoSeNiegaYSeBorraElEventoPreparado) {
    // The daily pause stops the automatic announcer alone, presentations included, while a block
    // passed by the caller stops other types too. The announcer also gives way to a section at
    // work, except for texts that begin with [Presentación] or [Historia de la canción]. An empty
    // error means that the item airs.
    struct Caso {
        const char* que;
        std::string tipo, texto;
        bool pausa, bloqueo, seccion;
        std::string error;  // "": it airs
    } casos[] = {
        {"horario sin locución", tipos::LOCUTOR_AUTOMATICO, "[Presentación] Sol", true, false,
         false, "No salió: empezó un horario sin locución"},
        {"bloqueo propio", tipos::PUBLICIDAD, "Cuña", false, true, false,
         "No salió: empezó un horario sin locución de esta sección"},
        {"cede a una sección", tipos::LOCUTOR_AUTOMATICO, "[Clima] Sol", false, false, true,
         "No salió: cedió el turno a una sección de Programación"},
        {"la presentación no cede", tipos::LOCUTOR_AUTOMATICO, "[Presentación] Ahora", false, false,
         true, ""},
        {"la historia de la canción no cede", tipos::LOCUTOR_AUTOMATICO,
         "[Historia de la canción] Se grabó", false, false, true, ""},
        {"otros tipos no miran la pausa del locutor ni ceden", tipos::PUBLICIDAD, "[Clima] Cuña",
         true, false, true, ""},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.que);
        sim.poner_lista({{CANCION, 180'000}, {OTRA, 200'000}});
        sim.reproducir();
        sim.ir_a(150'000);
        Json cf = conf;
        cf["entre_limpio"] = false;
        // The whole day but its last minute, so it holds whatever the station time is.
        if (c.pausa) cf["auto"]["pausas"] = Json::array({{{"desde", "00:00"}, {"hasta", "23:59"}}});
        // PROG is shared by the process, so the mark of the previous case is cleared before the
        // new one is set.
        PROG.con([&](EstadoProg& p) {
            p.trabajando.clear();
            if (c.seccion) p.trabajando.insert("clima");
        });
        // The block begins while the item waits: only the moment counts.
        std::atomic<bool> bloqueado{false};
        // Left empty in the cases without a block. When set, it answers with an empty text while
        // airing is allowed and with a non-empty one once it is not.
        Bloqueo bloqueo;
        if (c.bloqueo) bloqueo = [&] { return bloqueado ? std::string("18:00") : std::string(); };
        size_t disparos = sim.disparos().size();
        size_t antes = historial().size();
        EXPECT_EQ(al_aire(cf, voz, "entre", c.tipo, c.texto, nullptr, bloqueo), "espera");
        // The flag goes up while the clock is being driven, after al_aire has returned "espera",
        // so the refusal has to come from a later check and not from the one made when the item
        // was accepted.
        ASSERT_TRUE(hasta_que_salgan([&](double) {
            if (sim.pedidos("schedule/add").size() > 0) bloqueado = true;
        }));
        Json h = historial();
        // One entry per case, whether it aired or was refused; the checks below read it as the
        // newest.
        ASSERT_EQ(h.size(), antes + 1);
        EXPECT_EQ(h[0]["tipo"], c.tipo);
        EXPECT_EQ(h[0]["texto"], c.texto);
        EXPECT_EQ(h[0]["modo"], etiqueta("entre"));
        EXPECT_EQ(h[0]["ok"], c.error.empty());
        EXPECT_EQ(h[0]["error"], c.error);
        auto agregado = sim.pedidos("schedule/add");
        ASSERT_FALSE(agregado.empty());
        if (c.error.empty()) {
            EXPECT_EQ(sim.disparos().size(), disparos + 1);
        } else {
            EXPECT_EQ(sim.disparos().size(), disparos);
            // The prepared event was deleted, and nothing of the engine's is left in RadioBoss.
            ASSERT_FALSE(sim.borrados().empty());
            for (auto& e : sim.eventos()) EXPECT_NE(e.tarea, TAREA);
            // A reservation left behind would mean that the engine still counts the refused event
            // as its own.
            EXPECT_TRUE(EVENTOS.con([](EventosPropios& e) { return e.RESERVADOS.empty(); }));
        }
    }
    PROG.con([](EstadoProg& p) { p.trabajando.clear(); });
}

TEST_F(Despacho, CanceladoSaleEnUnSondeoSinEscribirNada) {
    // With 60 s left the wait looks at the song at most every 3 s and has prepared nothing yet.
    // With 3 s left the polls are at most 0.1 s apart and the event is already in RadioBoss, so
    // the cancelled item must also delete it.
    struct Caso {
        const char* que;
        long long resto;  // left in the song when cancelled
        double sondeo;    // the longest sleep of the wait there
        bool preparado;
    } casos[] = {
        {"lejos del momento", 60'000, 3.0, false},
        {"con el evento preparado", 3'000, 0.1, true},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.que);
        sim.poner_lista({{CANCION, 180'000}, {OTRA, 200'000}});
        sim.reproducir();
        // 80 s are left in the song, more than in either case, so the cancelling point is still
        // ahead.
        sim.ir_a(100'000);
        size_t borrados = sim.borrados().size();
        EXPECT_EQ(al_aire(conf, voz, "entre"), "espera");
        auto p = primero();
        ASSERT_TRUE(p);
        // Zero means not cancelled yet, which also keeps the function below from cancelling twice.
        double cancelado_en = 0;
        ASSERT_TRUE(hasta_que_salgan([&](double t) {
            auto r = sim.reproduccion();
            // Looked at before each move of the clock, so the item is cancelled at the first step
            // that finds no more than c.resto milliseconds left.
            if (!cancelado_en && r.len - r.pos <= c.resto) {
                cancelar(p);
                cancelado_en = t;
            }
        }));
        EXPECT_GT(cancelado_en, 0);
        // The clock stops moving once the list is empty, so ahora() still shows when the item
        // left. The tiny margin covers the rounding of the sums.
        EXPECT_LE(ahora() - cancelado_en, c.sondeo + 1e-6);
        EXPECT_TRUE(historial().empty());
        EXPECT_TRUE(sim.disparos().empty());
        // One deletion when an event was waiting in RadioBoss and none otherwise.
        EXPECT_EQ(sim.borrados().size(), borrados + (c.preparado ? 1 : 0));
    }
}

TEST_F(Despacho, FalloEnElMomentoVaAlHistorialYNoAlLlamador) {
    sim.programador(false);  // adds are answered and never listed: no event can be had
    // With no overlap recorded, salida fires 9 s before the end of the song and is prepared about
    // 8 s earlier. The caller has its "espera" long before either attempt, so the failure can
    // reach it only through the history.
    EXPECT_EQ(al_aire(conf, voz, "salida", tipos::PROGRAMACION, "Noticias"), "espera");
    ASSERT_TRUE(hasta_que_salgan());
    Json h = historial();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["ok"], false);
    EXPECT_EQ(h[0]["error"], NO_ACEPTO);
    EXPECT_EQ(h[0]["tipo"], tipos::PROGRAMACION);
    // The failed preparation was silent: the moment tried a fresh event.
    EXPECT_EQ(sim.pedidos("schedule/add").size(), 2u);
}

// The local road with a mixer and a player of the test.
struct SesionDePrueba : plataforma::SesionAudio {
    explicit SesionDePrueba(double v) : vol(v) {}
    const std::string& proceso() const override { return nombre; }
    int pid() const override { return 4242; }
    std::optional<double> volumen() override {
        std::lock_guard g(m);
        return vol;
    }
    bool fijar_volumen(double v) override {
        std::lock_guard g(m);
        vol = v;
        // Counts writes rather than differences, so a test can tell a session that was never
        // touched from one set again to the same volume.
        ++cambios;
        return true;
    }
    std::mutex m;  // guards vol and cambios
    std::string nombre = "ZaraRadio.exe";
    double vol;
    int cambios = 0;
};

// The session belongs to the fixture; a mixer opened later finds it as the last one left it.
struct MezcladorDePrueba : plataforma::Mezclador {
    explicit MezcladorDePrueba(SesionDePrueba& s) : sesion(s) {}
    std::vector<plataforma::SesionAudio*> sesiones() override { return {&sesion}; }
    SesionDePrueba& sesion;
};

class DespachoLocal : public Despacho {
  protected:
    // The base constructor has already filled conf, so these lines change it. A programa other
    // than RadioBoss is what sends al_aire down the local road.
    DespachoLocal() {
        SONANDO.poner({});
        conf["programa"] = "zararadio";
        conf["duck_nivel"] = 25;
    }
    ~DespachoLocal() override { SONANDO.poner({}); }

    SesionDePrueba zara{0.8};
    // Mixers opened by the ducker refer to zara, so zara is declared first and is destroyed last.
    Atenuador aten{[this] { return std::make_unique<MezcladorDePrueba>(zara); }};
    std::mutex m;  // guards tocadas and volumen_al_tocar
    std::vector<std::string> tocadas;
    std::vector<double> volumen_al_tocar;
    // Notes the music's volume at the moment the voice would start. The lock of the session is
    // released before m is taken, so the two are never held together here. It returns at once, so
    // playing takes no virtual time.
    Reproductor reproducir = [this](const std::filesystem::path& r) {
        double v;
        {
            std::lock_guard g(zara.m);
            v = zara.vol;
        }
        std::lock_guard g(m);
        tocadas.push_back(texto_de_ruta(r));
        volumen_al_tocar.push_back(v);
    };
    // Locked because the ramps change the counter on another thread.
    int cambios_de_zara() {
        std::lock_guard g(zara.m);
        return zara.cambios;
    }
    size_t cuantas_tocadas() {
        std::lock_guard g(m);
        return tocadas.size();
    }
};

TEST_F(DespachoLocal, ModosNivelesYEtiquetas) {
    // From 0.8, the default level of 25 gives 0.2 and a level of 50 gives 0.4, while ahora_pausa
    // goes down to 0 even when 50 was asked. With programa "otro" and no proceso no session
    // matches and the music stays at 0.8; with proceso "zara" it matches ZaraRadio.exe.
    struct Caso {
        std::string modo, programa, proceso;
        Json nivel;
        std::string local, devuelve;
        double volumen;  // of the session while the voice played
    } casos[] = {
        {"mitad", "zararadio", "", nullptr, "ahora_encima", "ok", 0.2},
        {"mitad", "zararadio", "", 50, "ahora_encima", "ok", 0.4},
        {"ahora_corta", "zararadio", "", 50, "ahora_pausa", "ok", 0.0},
        {"cualquiera", "zararadio", "", nullptr, "ahora_pausa", "ok", 0.0},
        {"entre", "zararadio", "", nullptr, "intro", "espera", 0.2},
        {"ahora_encima", "otro", "", nullptr, "ahora_encima", "ok", 0.8},
        {"ahora_encima", "otro", "zara", nullptr, "ahora_encima", "ok", 0.2},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.modo + " " + c.programa + " " + c.proceso);
        Json cf = conf;
        cf["programa"] = c.programa;
        cf["proceso"] = c.proceso;
        // The list of played voices, the history and the count of changes grow from case to case,
        // so the checks compare with these earlier figures.
        size_t antes = cuantas_tocadas();
        size_t entradas = historial().size();
        int cambios = cambios_de_zara();
        EXPECT_EQ(
            al_aire_local(cf, voz, c.modo, tipos::LOCUCION, "Hola", c.nivel, aten, reproducir),
            c.devuelve);
        // Just the modes that become intro go through the waiting list.
        EXPECT_EQ(pendientes(), c.local == "intro" ? 1u : 0u);
        if (c.local == "intro") {
            EXPECT_EQ(primero()->modo, etiqueta("intro"));
            // The song changes a while later; the voice goes 1.2 s into the new one.
            const double t0 = ahora();
            // Zero until the song has been changed, so the change is made once, at the first move
            // of the clock 20 s or more after the item was accepted.
            double cambio = 0;
            ASSERT_TRUE(conductor.seguir([&] { return cuantas_tocadas() > antes; },
                                         [&](double t) {
                                             if (cambio || t - t0 < 20) return;
                                             SONANDO.con(
                                                 [](Sonando& s) { s.firma = "Otra - Canción"; });
                                             cambio = t;
                                         }));
            // Seen within one poll of 0.3 s, then 1.2 s, then the 350 ms ramp down.
            EXPECT_GE(ahora() - cambio, 1.2 + 0.35 - 1e-6);
            EXPECT_LE(ahora() - cambio, 0.3 + 1.2 + 0.35 + 1e-6);
        }
        // The call returns before the voice is over. Waiting for the entry, the restore, the
        // playing and the empty list together assumes no order among them, and keeps one case from
        // starting inside the ducking of the last.
        ASSERT_TRUE(conductor.seguir([&] {
            return historial().size() > entradas && aten.activos_en_vigor() == 0 &&
                   cuantas_tocadas() > antes && pendientes() == 0;
        }));
        {
            std::lock_guard g(m);
            EXPECT_NEAR(volumen_al_tocar.back(), c.volumen, 1e-9);
        }
        // Both sides come from the same literal, so the exact comparison of doubles holds. The
        // count of writes shows that not even the same volume was set again.
        if (c.volumen == 0.8) {
            EXPECT_EQ(cambios_de_zara(), cambios);  // nothing ducked
        }
        EXPECT_NEAR(zara.volumen().value(), 0.8, 1e-9);
        Json h = historial()[0];
        EXPECT_EQ(h["ok"], true);
        EXPECT_EQ(h["modo"], etiqueta(c.local));
        // Takes the song away again, so that the next case starts from the same state as the
        // first.
        SONANDO.poner({});
    }
}

TEST_F(DespachoLocal, FalloDeReproduccionVaAlHistorialYRestaura) {
    Reproductor falla = [](const std::filesystem::path&) {
        throw ErrorUsuario("Windows no pudo reproducir el audio: no existe");
    };
    // The call answers "ok" although the player throws: the failure happens after the return and
    // is seen only in the history.
    EXPECT_EQ(al_aire_local(conf, voz, "ahora_encima", tipos::EFECTO, "Risa", nullptr, aten, falla),
              "ok");
    ASSERT_TRUE(conductor.seguir([&] { return historial().size() == 1; }));
    Json h = historial()[0];
    EXPECT_EQ(h["ok"], false);
    EXPECT_EQ(h["error"], "Windows no pudo reproducir el audio: no existe");
    // Awaited apart from the history entry, so the test does not depend on which of the two comes
    // first.
    ASSERT_TRUE(conductor.seguir([&] { return aten.activos_en_vigor() == 0; }));
    EXPECT_NEAR(zara.volumen().value(), 0.8, 1e-9);
}

TEST_F(DespachoLocal, IntroCanceladoSaleEnUnSondeoSinEscribirNada) {
    // Through al_aire: any playout program but RadioBoss takes the local road.
    SONANDO.con([](Sonando& s) { s.firma = "Una - Canción"; });
    EXPECT_EQ(al_aire(conf, voz, "salida", tipos::LOCUCION, "Hola"), "espera");
    auto p = primero();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->modo, etiqueta("intro"));
    // However long the song stays the same, the item waits (here past the 600 s after which the
    // RadioBoss waits give up); then the operator cancels it. Each 0.3 s poll is a step of the
    // clock, so a longer wait only costs real time, which Wine has little of.
    const double t0 = ahora();
    double cancelado_en = 0;
    ASSERT_TRUE(hasta_que_salgan([&](double t) {
        // 900 s of virtual time are some 3000 polls of 0.3 s, and the item has to be waiting
        // through all of them.
        if (!cancelado_en && t - t0 >= 900) {
            cancelar(p);
            cancelado_en = t;
        }
    }));
    EXPECT_GT(cancelado_en, 0);
    // The item is gone by the poll that follows the cancellation, at most 0.3 s later.
    EXPECT_LE(ahora() - cancelado_en, 0.3 + 1e-6);
    EXPECT_TRUE(historial().empty());
    // The local road must not ask RadioBoss for anything, not even what is playing.
    EXPECT_TRUE(sim.pedidos().empty());
}

}  // namespace
}  // namespace ondivox
