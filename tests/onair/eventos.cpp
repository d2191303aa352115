/*
 * Tests how the engine puts its own events into RadioBoss's scheduler, fires them and clears them
 * away, against a simulated RadioBoss. An event is prepared (list, add, list again to learn its
 * id), run, and later cleaned up; the shared EVENTOS state holds the ids still reserved for firing
 * and the time stamps. Two plain tests check the text functions that build an event element and
 * read ids from a list. The rest share a fixture that empties EVENTOS around each test, compares
 * the simulator's events and requests with that state, and ages events with a virtual clock.
 */
#include "onair/eventos.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/errores.h"
#include "core/tiempo.h"
#include "platform/proteccion.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/radioboss_simulado.h"

namespace ondivox {
namespace {

using pruebas::EventoSimulado;
using pruebas::PedidoRadioBoss;
using pruebas::RadioBossSimulado;
using pruebas::RespuestaFalsa;

const std::string NO_ACEPTO_EVENTO =
    "RadioBoss no aceptó el evento. Activa su Programador o usa el modo 'cortando la canción'.";

// A RadioBoss with one station event, a virtual clock and no engine events remembered.
class Eventos : public ::testing::Test {
  protected:
    // The body runs once the members below are built, so sim can already take the station's event.
    // EVENTOS outlives the fixture, so it is emptied here and again in the destructor; a
    // reservation left by one test would change the next.
    Eventos() {
        EVENTOS.poner({});
        emisora = sim.agregar_evento_emisora("Noticias", "C:\\Cortinas\\noticias.mp3");
    }
    ~Eventos() override { EVENTOS.poner({}); }

    std::vector<std::string> ids() {
        std::vector<std::string> r;
        for (auto& e : sim.eventos()) r.push_back(e.id);
        return r;
    }
    bool existe(const std::string& id) {
        for (auto& e : sim.eventos())
            if (e.id == id) return true;
        return false;
    }
    bool reservado(const std::string& id) {
        return EVENTOS.con([&](EventosPropios& e) { return e.RESERVADOS.count(id) > 0; });
    }
    // nullopt means that EVENTOS holds no stamp for the id, which the tests must tell apart from
    // any stamp value.
    std::optional<double> sello(const std::string& id) {
        return EVENTOS.con([&](EventosPropios& e) -> std::optional<double> {
            auto it = e.CREADOS.find(id);
            if (it == e.CREADOS.end()) return std::nullopt;
            return it->second;
        });
    }

    TiempoDePrueba tiempo;
    RadioBossSimulado sim;
    // Must stay declared after sim: members are initialised in order of declaration.
    Json conf = sim.conf();
    std::string emisora;
};

// Reference files beside the test; a mismatch leaves the element made in a ".actual" file.
TEST(ElementoEvento, ByteAByteComoLasReferencias) {
    // The paths hold what needs care inside an attribute value: ampersand, angle brackets, both
    // kinds of quote, and tab, LF and CR, which an XML reader turns into spaces when they are
    // written literally.
    struct Caso {
        const char* nombre;
        std::string archivo;
        long long nivel;
        bool pausar;
    } casos[] = {
        {"evento_simple",
         "C:\\Users\\Radio\\AppData\\Roaming\\Ondivox\\audios\\voz_20260101_120000_a1b2c3.mp3", 25,
         false},
        {"evento_ampersand", "C:\\Audios\\Rock & Pop\\voz.mp3", 0, true},
        {"evento_comillas", "C:\\Audios\\El \"Flaco\".mp3", 40, false},
        {"evento_apostrofo", "C:\\Audios\\L'amour.mp3", 100, false},
        {"evento_comillas_y_apostrofo", "C:\\Audios\\\"Hoy\" y 'mañana' <1>.mp3", 7, true},
        {"evento_controles", "C:\\Audios\\a\tb\nc\rd.mp3", 25, false},
    };
    for (auto& c : casos) {
        auto ruta = pruebas::carpeta_fuentes() / "tests/onair/referencias" /
                    (std::string(c.nombre) + ".txt");
        std::string hecho = elemento_evento(c.archivo, c.nivel, c.pausar);
        std::string referencia = pruebas::leer(ruta);
        // An empty reference would say nothing about the element, so the test stops before
        // comparing or writing a ".actual" file.
        ASSERT_FALSE(referencia.empty()) << ruta;
        if (hecho != referencia) pruebas::escribir(ruta.string() + ".actual", hecho);
        EXPECT_EQ(hecho, referencia) << c.nombre;
        // What RadioBoss reads back is the path itself.
        EXPECT_EQ(pruebas::atributos_xml(hecho)["FileName"], c.archivo) << c.nombre;
    }
}

TEST(ListaEventos, SeLeeComoTexto) {
    // The cases fix a text search, not XML parsing. A tag runs from "<item" and a blank to the
    // first ">", so the ">" inside Nota cuts it before TaskName and nothing is found.
    // TaskName="Ondivox" must appear exactly, with double quotes and no blanks round the equals
    // sign, though MyTaskName ends the same way and matches. The id is the first non-empty value
    // after the text Id=", in that case: TaskId="7" before Id="8" gives 7, and Id="" is passed
    // over for EventId="9".
    struct Caso {
        std::string lista;
        std::vector<std::string> ids;
    } casos[] = {
        {"<item Id=\"1\" TaskName=\"Ondivox\" />", {"1"}},
        {"<item TaskName=\"Ondivox\" Id=\"{A-1}\"/><item Id=\"2\" TaskName=\"Hora\"/>"
         "<item Id=\"3\" TaskName=\"Ondivox\">",
         {"{A-1}", "3"}},
        {"<item Id=\"1\" TaskName = \"Ondivox\" />", {}},
        {"<item Id=\"1\" TaskName='Ondivox' />", {}},
        {"<item Id=\"1\" TaskName=\"Ondivox2\" />", {}},
        {"<item Id=\"1\" MyTaskName=\"Ondivox\" />", {"1"}},
        {"<itemx Id=\"1\" TaskName=\"Ondivox\" />", {}},
        {"<item\r\nId=\"4\"\tTaskName=\"Ondivox\" />", {"4"}},
        {"<item TaskId=\"7\" Id=\"8\" TaskName=\"Ondivox\">", {"7"}},
        {"<item Id=\"\" EventId=\"9\" TaskName=\"Ondivox\">", {"9"}},
        {"<item id=\"5\" TaskName=\"Ondivox\">", {}},
        {"<item Id=\"5\" TaskName=\"Ondivox\"", {}},
        {"<item Id=\"1\" Nota=\">\" TaskName=\"Ondivox\">", {}},
        {"<item Id=\"6\" TaskName=\"Ondivox\" FileName=\"<item Id=&quot;x&quot;\">", {"6"}},
        {"\xEF\xBB\xBF<Schedule>\r\n<item Id=\"1\" TaskName=\"Ondivox\"/>\r\n</Schedule>\r\n",
         {"1"}},
        {"", {}},
        {"<item", {}},
    };
    for (auto& c : casos) EXPECT_EQ(ids_propios(c.lista), c.ids) << c.lista;
}

TEST_F(Eventos, PrepararCreaReservaYNoDispara) {
    std::string ev = _preparar_overlay(conf, "C:\\Audios\\Rock & Pop\\voz.mp3", 30, true);
    ASSERT_EQ(sim.eventos().size(), 2u);
    // Index 0 is the fixture's station event, so the new one is at 1.
    EventoSimulado e = sim.eventos()[1];
    EXPECT_EQ(e.id, ev);
    EXPECT_EQ(e.tarea, "Ondivox");
    EXPECT_EQ(e.archivo, "C:\\Audios\\Rock & Pop\\voz.mp3");
    EXPECT_EQ(e.nivel, 30);
    EXPECT_TRUE(e.pausar);
    EXPECT_EQ(e.elemento, elemento_evento("C:\\Audios\\Rock & Pop\\voz.mp3", 30, true));
    EXPECT_TRUE(sim.disparos().empty());
    EXPECT_TRUE(reservado(ev));
    EXPECT_EQ(sello(ev), ahora());

    std::vector<std::string> ques;
    for (auto& p : sim.pedidos()) ques.push_back(p.que);
    // Of the two lists before the add, the first serves the clean-up and the second notes the ids
    // already there; the one after the add shows the new id by difference.
    EXPECT_EQ(ques, (std::vector<std::string>{"schedule/list", "schedule/list", "schedule/add",
                                              "schedule/list"}));
}

TEST_F(Eventos, DispararSueltaYSellaConLaHoraDelDisparo) {
    std::string ev = _preparar_overlay(conf, "C:\\v.mp3", 25);
    // Without this step creation and firing would share one time, and the stamp check below could
    // not tell which of them was kept.
    tiempo.reloj.avanzar(5.5);
    _correr_overlay(conf, ev);
    ASSERT_EQ(sim.disparos().size(), 1u);
    EXPECT_EQ(sim.disparos()[0].id, ev);
    EXPECT_DOUBLE_EQ(sim.disparos()[0].t, ahora());
    EXPECT_FALSE(reservado(ev));
    EXPECT_EQ(sello(ev), ahora());
    EXPECT_TRUE(existe(ev));  // it may still be playing

    // A failed run is released and stamped all the same, then raised.
    std::string otro = _preparar_overlay(conf, "C:\\w.mp3", 25);
    // Returning nullopt leaves the request to the simulator; only the run gets an error reply.
    sim.interceptar([](const PedidoRadioBoss& p) -> std::optional<RespuestaFalsa> {
        if (p.que == "schedule/run") return RespuestaFalsa::texto("Error: busy");
        return std::nullopt;
    });
    tiempo.reloj.avanzar(2);
    EXPECT_THROW(_correr_overlay(conf, otro), ErrorUsuario);
    EXPECT_FALSE(reservado(otro));
    EXPECT_EQ(sello(otro), ahora());
}

TEST_F(Eventos, OverlayPreparaYDisparaDeUnaVez) {
    _overlay(conf, "C:\\hora.mp3", 0, true);
    ASSERT_EQ(sim.disparos().size(), 1u);
    EXPECT_EQ(sim.disparos()[0].archivo, "C:\\hora.mp3");
    EXPECT_TRUE(sim.disparos()[0].pausar);
    // A reservation that outlasted the call would keep the event from every ordinary clean-up.
    EXPECT_TRUE(EVENTOS.copia().RESERVADOS.empty());
}

// A fired event lives 900 s from its firing, not from its creation.
TEST_F(Eventos, LimpiezaA899Y901SegundosDelDisparo) {
    // With 899 the event is 1399 s old since its creation but 899 s since its firing, so it stays;
    // counting from creation would delete it. With 901 both the event and its stamp must go.
    for (double edad : {899.0, 901.0}) {
        std::string ev = _preparar_overlay(conf, "C:\\v.mp3", 25);
        tiempo.reloj.avanzar(500);
        _correr_overlay(conf, ev);
        tiempo.reloj.avanzar(edad);
        _limpiar_eventos(conf);
        EXPECT_EQ(existe(ev), edad < 900) << edad;
        EXPECT_EQ(sello(ev).has_value(), edad < 900) << edad;
        // The forced clean-up removes the event that survived at 899 s, so the next round starts
        // with the station's event alone.
        _limpiar_eventos(conf, true);
    }
    EXPECT_EQ(ids(), std::vector<std::string>{emisora});
}

TEST_F(Eventos, ReservadoSeQuedaSalvoQueSeBorrenTodos) {
    std::string ev = _preparar_overlay(conf, "C:\\v.mp3", 25);
    // Far past the 900 s limit, so it is the reservation and not the age that keeps the event.
    tiempo.reloj.avanzar(100'000);
    _limpiar_eventos(conf);
    std::string otro = _preparar_overlay(conf, "C:\\w.mp3", 25);  // its own clean-up too
    EXPECT_TRUE(existe(ev));
    EXPECT_NE(ev, otro);
    // The true flag overrides the reservation, and the stamps go with the events.
    _limpiar_eventos(conf, true);
    EXPECT_EQ(ids(), std::vector<std::string>{emisora});
    EXPECT_TRUE(EVENTOS.copia().CREADOS.empty());
}

// Events with the task name left by an earlier run are deleted; the station's stay.
TEST_F(Eventos, LaPreparacionBorraLosPropiosDesconocidos) {
    // Added through the simulator, so EVENTOS has neither stamp nor reservation for it: the task
    // name alone marks it as the engine's.
    std::string viejo = sim.agregar_evento_emisora("Ondivox", "C:\\viejo.mp3");
    // The task name must match whole; a longer one that starts the same counts as the station's.
    std::string parecido = sim.agregar_evento_emisora("Ondivox 2", "C:\\otro.mp3");
    std::string ev = _preparar_overlay(conf, "C:\\v.mp3", 25);
    EXPECT_EQ(sim.borrados(), std::vector<std::string>{viejo});
    EXPECT_EQ(ids(), (std::vector<std::string>{emisora, parecido, ev}));
}

TEST_F(Eventos, BorradoFallidoSeOlvidaYLaProximaLimpiezaLoBorra) {
    std::string ev = _preparar_overlay(conf, "C:\\v.mp3", 25);
    sim.rechazar();
    // The simulator turns the delete down, yet reservation and stamp are dropped. The event, still
    // listed under the engine's task name, becomes an unknown one, which the next clean-up deletes
    // at once instead of waiting 900 s.
    _borrar_evento(conf, ev);  // never fails
    EXPECT_FALSE(reservado(ev));
    EXPECT_FALSE(sello(ev).has_value());
    sim.reanudar();
    _limpiar_eventos(conf);
    EXPECT_EQ(sim.borrados(), std::vector<std::string>{ev});

    std::string otro = _preparar_overlay(conf, "C:\\w.mp3", 25);
    _borrar_evento(conf, otro);
    EXPECT_FALSE(existe(otro));
}

TEST_F(Eventos, DosNuevosALaVezSeTomaElUltimo) {
    std::string intruso;
    sim.interceptar([&](const PedidoRadioBoss& p) -> std::optional<RespuestaFalsa> {
        // The interceptor runs before the simulator carries out the add, so the intruder is listed
        // ahead of the engine's event. Both are absent from the earlier list and look new. The
        // check for empty adds it just once.
        if (p.que == "schedule/add" && intruso.empty())
            intruso = sim.agregar_evento_emisora("Ondivox", "C:\\intruso.mp3");
        return std::nullopt;
    });
    std::string ev = _preparar_overlay(conf, "C:\\v.mp3", 25);
    EXPECT_NE(ev, intruso);
    EXPECT_EQ(ids().back(), ev);
    // The intruder stays, because this preparation's clean-up ran before it appeared.
    EXPECT_TRUE(existe(intruso));
}

TEST_F(Eventos, ProgramadorApagadoOAgregarFallidoNoReservanNada) {
    sim.programador(false);
    try {
        _preparar_overlay(conf, "C:\\v.mp3", 25);
        ADD_FAILURE() << "sin error";
    } catch (const ErrorUsuario& e) {
        // With the scheduler off the operator gets this fixed advice; an add answered with an
        // error, as below, quotes RadioBoss's reply instead.
        EXPECT_EQ(e.what(), NO_ACEPTO_EVENTO);
    }
    sim.programador(true);
    sim.interceptar([](const PedidoRadioBoss& p) -> std::optional<RespuestaFalsa> {
        if (p.que == "schedule/add") return RespuestaFalsa::texto("Error: scheduler busy");
        return std::nullopt;
    });
    try {
        _preparar_overlay(conf, "C:\\v.mp3", 25);
        ADD_FAILURE() << "sin error";
    } catch (const ErrorUsuario& e) {
        EXPECT_EQ(std::string(e.what()), "RadioBoss respondió: Error: scheduler busy");
    }
    EXPECT_TRUE(EVENTOS.copia().RESERVADOS.empty());
    EXPECT_TRUE(EVENTOS.copia().CREADOS.empty());
}

// When the list before the add fails, every listed event looks new: one that the engine
// already fired must not be taken, or the old voice would air again.
TEST_F(Eventos, ConLaPrimeraListaFallidaNoSeTomaUnEventoConocido) {
    std::string viejo = _preparar_overlay(conf, "C:\\viejo.mp3", 25);
    _correr_overlay(conf, viejo);
    sim.programador(false);
    int listas = 0;
    sim.interceptar([&](const PedidoRadioBoss& p) -> std::optional<RespuestaFalsa> {
        // The counter starts after the first preparation. List 1 is the clean-up's, which keeps
        // the event just fired; list 2, of the ids already there, fails; the add creates nothing
        // with the scheduler off; list 3 shows the old event, which only its stamp in EVENTOS
        // tells from a new one.
        if (p.que == "schedule/list" && ++listas == 2) return RespuestaFalsa::texto("", 503);
        return std::nullopt;
    });
    try {
        _preparar_overlay(conf, "C:\\nuevo.mp3", 25);
        ADD_FAILURE() << "sin error";
    } catch (const ErrorUsuario& e) {
        EXPECT_EQ(e.what(), NO_ACEPTO_EVENTO);
    }
    EXPECT_EQ(sim.disparos().size(), 1u);
    EXPECT_FALSE(reservado(viejo));
}

// Two workers reach their moment together. The first is held inside its preparation, just
// after its add, until the second has had the chance to list, clean up and add: neither may
// take the other's event or delete it before it is reserved.
TEST_F(Eventos, DosPreparacionesALaVez) {
    std::mutex m;
    std::condition_variable cv;
    bool primero_agrego = false, retenido = false;
    size_t al_agregar = 0;
    sim.interceptar([&](const PedidoRadioBoss& p) -> std::optional<RespuestaFalsa> {
        // Guards the flags and the count above. The waits on cv give it up while they sleep, so
        // the other worker's requests can still come through here.
        std::unique_lock l(m);
        size_t n = sim.pedidos().size();
        // Sent before primero_agrego is set, but with m held: a woken waiter cannot test its
        // condition until this handler returns or waits, and by then the flag is set.
        cv.notify_all();
        if (p.que == "schedule/add" && p.parametro("event").find("a.mp3") != std::string::npos) {
            primero_agrego = true;
            al_agregar = n;
        } else if (primero_agrego && !retenido && p.que == "schedule/list" && n == al_agregar + 1) {
            // The first one's list after its add: a real second for the second one to list,
            // delete and list again, if it could.
            retenido = true;
            // The held list is request al_agregar + 1; three more (list, delete, list) pass
            // al_agregar + 3 and end the wait early. If the second worker is kept out, none
            // arrives and the wait runs out, which is not a failure.
            cv.wait_for(l, std::chrono::seconds(1),
                        [&] { return sim.pedidos().size() > al_agregar + 3; });
        }
        return std::nullopt;
    });
    std::string a, b;
    auto preparar = [&](std::string& id, const std::string& archivo) {
        try {
            // An exception leaving a thread would end the process, so its text is stored as the id
            // and the existe checks at the end fail instead.
            id = _preparar_overlay(conf, archivo, 25);
        } catch (const std::exception& e) {
            id = e.what();
        }
    };
    std::thread uno([&] { preparar(a, "C:\\a.mp3"); });
    {
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return primero_agrego; }));
    }
    std::thread dos([&] { preparar(b, "C:\\b.mp3"); });
    uno.join();
    dos.join();

    EXPECT_NE(a, b);
    // A deletion here would mean that one worker's clean-up took the other's event, listed but not
    // yet reserved, for a leftover.
    EXPECT_TRUE(sim.borrados().empty());
    for (auto& e : sim.eventos()) {
        if (e.id == a) {
            EXPECT_EQ(e.archivo, "C:\\a.mp3");
        }
        if (e.id == b) {
            EXPECT_EQ(e.archivo, "C:\\b.mp3");
        }
    }
    EXPECT_TRUE(existe(a));
    EXPECT_TRUE(existe(b));
    EXPECT_TRUE(reservado(a) && reservado(b));
}

TEST_F(Eventos, AlArrancarSeBorranTodosLosPropios) {
    pruebas::CarpetaTemporal claves;
    plataforma::usar_carpeta_clave(claves.ruta());
    pruebas::AlmacenDePrueba almacen;
    Json c = conf;
    c["programa"] = "zararadio";  // whatever program is configured
    guardar_cfg(c);
    std::string preparado = _preparar_overlay(conf, "C:\\v.mp3", 25);
    // Added after the preparation, whose own clean-up would have deleted it.
    std::string viejo = sim.agregar_evento_emisora("Ondivox", "C:\\viejo.mp3");

    limpiar_eventos_al_arrancar();
    // The job's last step forgets the stamp of what it deleted.
    EXPECT_TRUE(pruebas::esperar_que(
        [&] { return sim.borrados().size() == 2 && !sello(preparado).has_value(); }));
    EXPECT_EQ(sim.borrados(), (std::vector<std::string>{preparado, viejo}));
    EXPECT_EQ(ids(), std::vector<std::string>{emisora});
    plataforma::usar_carpeta_clave({});
}

}  // namespace
}  // namespace ondivox
