// The announcer's composer against the fake voice service and the fake music services: which
// segment it writes about, what the writer is asked, the local phrases, the yields to the
// programmed sections and the voice and air it ends with.
#include "announcer/intervencion.h"

#include <gtest/gtest.h>

#include "announcer/presentadas.h"
#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "onair/sonando.h"
#include "sections/estado_prog.h"
#include "service/voz.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/conduccion.h"
#include "tests/fakes/deezer_falso.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/hora_estacion.h"
#include "tests/fakes/musicbrainz_falso.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/servicio_falso.h"
#include "tests/fakes/voz_mp3.h"
#include "tests/fakes/wikipedia_falsa.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

// The order a presentation carries in its instructions. The tests look for it both ways: it must
// be there for "presentar" and must be absent for the other segments.
constexpr const char* SOLO_PRESENTA = "No incluyas datos ni historia, solo presenta.";

Json pista(const std::string& artista, const std::string& titulo) {
    return {{"artista", artista}, {"titulo", titulo}, {"locucion", false}};
}

// Runs the composer at 9:00 station time against the fakes. The constructor saves the settings,
// gives the writer a fixed reply and puts "Ana - Sol" on air with "Los Primos - Luna" next. A test
// then changes what it needs, calls hacer, and reads the outcome from the last request bodies, the
// history file and the shared AUTO, PROG and PENDIENTES states.
class Compositor : public ::testing::Test {
  protected:
    Compositor() {
        ir_a_la_hora(tiempo.reloj, 9, 0);
        Json c = rb.conf();
        c["emisora"] = "Radio Sol";
        c["ciudad"] = "Quito";
        // The expectation that a presentation is told to leave the facts out holds with this
        // setting off, so a test that turns it on can't count on that order.
        c["auto"]["dato"] = false;
        guardar_cfg(c);
        servicio.redactar("Ahora suena algo bonito.");
        sonando(pista("Ana", "Sol"), pista("Los Primos", "Luna"));
    }
    // Sets the shared on-air state directly, since no now-playing monitor runs in these tests. An
    // empty object for sig stands for no next song.
    static void sonando(const Json& act, const Json& sig) {
        SONANDO.con([&](Sonando& s) {
            s.ok = true;
            s.actual = act;
            s.siguiente = sig;
        });
    }
    // The last body the writer received. The empty check matters because back() on an empty vector
    // is undefined; with no request the result is a null Json, and comparing one of its fields
    // simply fails the expectation.
    Json pedido() const {
        auto c = servicio.cuerpos("/api/redactar");
        return c.empty() ? Json() : c.back();
    }
    Json voz() const {
        auto c = servicio.cuerpos("/api/tts");
        return c.empty() ? Json() : c.back();
    }
    static Json historial() { return leer_json("historial", Json::array()); }
    // One intervention with the clock moved for every wait it sleeps (MusicBrainz's turn);
    // what it raises is raised here.
    Intervenida hacer(bool prueba, const std::string& seg, const Json& conf = nullptr) {
        // The exception is caught inside the callable and kept here, so conducir sees an ordinary
        // return whatever the composer raises. Rethrowing it afterwards keeps its type, which lets
        // the tests catch SinDatos and ErrorUsuario.
        std::exception_ptr fallo;
        Intervenida r = conducir(tiempo.reloj, [&] {
            try {
                return intervencion_auto(prueba, seg, conf);
            } catch (...) {
                fallo = std::current_exception();
                // A filler to satisfy the return type: the rethrow below runs first, so no test
                // receives it.
                return Intervenida{};
            }
        });
        if (fallo) std::rethrow_exception(fallo);
        return r;
    }

    // Members are built in this order and destroyed in reverse, so the fakes go before the clock,
    // the store and the clean state they were built after. The constructor's body can use all of
    // them, rb included.
    EstadoLimpio limpio;
    AlmacenDePrueba almacen;
    TiempoDePrueba tiempo;
    ServicioFalso servicio;
    MusicBrainzFalso musicbrainz;
    WikipediaFalsa wikipedia;
    DeezerFalso deezer;
    RadioBossSimulado rb;
};

TEST_F(Compositor, presenta_la_siguiente_con_etiquetas_limpias_en_la_voz_de_su_persona) {
    guardar_json("personas", Json::array({{{"id", "p1"},
                                           {"nombre", "Sara"},
                                           {"voz_id", "v-sara"},
                                           {"estilo", "sereno"},
                                           {"intencion", "cálida"},
                                           {"ganancia", 3}}}));
    // Naming the persona in the announcer's settings is what brings in Sara's voice, style,
    // intention and gain, checked one by one below.
    cambiar_cfg([](Json& c) { c["auto"]["persona_id"] = "p1"; });
    deezer.agregar("Los Primos", "Luna Llena");
    // Both labels are dirty in different ways: the artist on air carries a video suffix, and the
    // next song has no artist, with both names in its title. The writer must get "Ana", and "Los
    // Primos" apart from "Luna Llena".
    sonando(pista("Ana (Official Video)", "Sol"), pista("", "Los Primos - Luna Llena"));
    // The reply has two flaws to be cut: a good-night greeting while the clock says 9:00, and a
    // dangling "Y" after the last full sentence. What remains must end in a full stop.
    servicio.redactar("Buenas noches, llega Luna Llena de Los Primos. Y");

    Intervenida r = hacer(true, "presentar");

    Json p = pedido();
    EXPECT_EQ(p["tipo"], "presentar");
    EXPECT_EQ(p["artista"], "Ana");
    EXPECT_EQ(p["titulo"], "Sol");
    EXPECT_EQ(p["sig_artista"], "Los Primos");
    EXPECT_EQ(p["sig_titulo"], "Luna Llena");
    EXPECT_EQ(p["segundos"], 18);
    EXPECT_EQ(p["estilo"], "sereno");
    // The card first, then the order to present only.
    std::string instr = texto(p["instrucciones"]);
    EXPECT_NE(instr.find("artista. " + std::string(SOLO_PRESENTA)), std::string::npos) << instr;

    EXPECT_EQ(r.texto.find("noches"), std::string::npos) << r.texto;
    EXPECT_NE(r.texto.find("Luna Llena de Los Primos."), std::string::npos) << r.texto;
    EXPECT_EQ(r.texto.back(), '.');
    Json v = voz();
    EXPECT_EQ(v["voz_id"], "v-sara");
    EXPECT_EQ(v["ganancia"], 3);
    // The persona's intention goes in brackets before the text sent to the voice service, while
    // the text returned and recorded stays without it.
    EXPECT_EQ(texto(v["texto"]), "[cálida] " + r.texto);
    EXPECT_TRUE(fs::exists(ruta_de_texto(r.ruta)));
    EXPECT_EQ(locutor_de(r.ruta), "Sara");

    // A test run still records its text and marks the song as presented, under the raw labels and
    // not the cleaned ones. A later lookup must therefore use the track as the player gave it.
    Json textos = AUTO.copia().textos;
    ASSERT_EQ(textos.size(), 1u);
    EXPECT_EQ(textos[0]["texto"], r.texto);
    EXPECT_EQ(textos[0]["pista"], "Los Primos - Luna Llena");  // the raw tags, dash trimmed
    EXPECT_TRUE(ya_presentada(pista("", "Los Primos - Luna Llena")));
    EXPECT_EQ(historial(), Json::array());  // a test airs nothing
    EXPECT_TRUE(rb.disparos().empty());
}

// Each case gives the song on air, the next one and the segment asked for, and expects either the
// kind the writer is asked for or the reason in SinDatos. With a recently presented song the
// settings decide: null falls back to identification, a section's object raises SinDatos, and one
// with "_a_mano" presents it again.
TEST_F(Compositor, el_segmento_se_ajusta_a_lo_que_suena) {
    struct Caso {
        const char* nombre;
        Json act, sig;
        const char* seg;
        Json conf;                  // null: the announcer's own intervention
        bool presentada_hace_poco;  // the next song, 600 s ago
        const char* escrito;        // the writer's kind, or the reason of SinDatos
    } casos[] = {
        {"sin siguiente, la canción", pista("Ana", "Sol"), Json::object(), "presentar", nullptr,
         false, "cancion"},
        {"sin siguiente y la actual sin título", pista("Ana", ""), Json::object(), "presentar",
         nullptr, false, "identificacion"},
        {"la actual es un marcador", pista("", "Track 05"), Json::object(), "cancion", nullptr,
         false, "identificacion"},
        {"la siguiente es un marcador", pista("Ana", "Sol"), pista("", "Track 05"), "presentar",
         nullptr, false, "identificacion"},
        {"ya presentada: el locutor identifica", pista("Ana", "Sol"), pista("Leo", "Luna"),
         "presentar", nullptr, true, "identificacion"},
        {"ya presentada: la sección no tiene nada", pista("Ana", "Sol"), pista("Leo", "Luna"),
         "presentar", Json::object(), true, "«Luna» ya tiene su presentación"},
        {"ya presentada: a mano se presenta otra vez", pista("Ana", "Sol"), pista("Leo", "Luna"),
         "presentar", Json{{"_a_mano", true}}, true, "presentar"},
        {"presentada hace más de 20 minutos", pista("Ana", "Sol"), pista("Leo", "Luna"),
         "presentar", nullptr, false, "presentar"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Forgets the marks of the cases before, as "Luna" by Leo appears in several of them and
        // would otherwise count as presented.
        PRESENTADAS.poner({});
        // Both branches mark the next song and differ in its age alone. At 600 s the mark still
        // holds; at exactly 1200 s, the 20 minutes, it has expired, so the limit itself counts as
        // past.
        if (c.presentada_hace_poco) {
            anotar_presentada(c.sig);
            tiempo.reloj.avanzar(600);
        } else {
            anotar_presentada(c.sig);
            tiempo.reloj.avanzar(1200);
        }
        sonando(c.act, c.sig);
        size_t antes = servicio.cuantas("/api/redactar");
        // One table column serves both outcomes: if a case that should raise returns instead, its
        // reason is compared with the writer's kind and fails, and the reverse fails too. When
        // SinDatos is raised, the writer must not have been called.
        try {
            hacer(true, std::string(c.seg), c.conf);
            ASSERT_EQ(servicio.cuantas("/api/redactar"), antes + 1);
            EXPECT_EQ(pedido()["tipo"], c.escrito);
        } catch (const SinDatos& e) {
            EXPECT_EQ(std::string(e.what()), c.escrito);
            EXPECT_EQ(servicio.cuantas("/api/redactar"), antes);
        }
    }
}

// Identification asks for 8 seconds even when the section says 25. The other segments take the
// section's own value, and a 0 or a missing one falls back to the announcer's 40.
TEST_F(Compositor, la_identificacion_pide_ocho_segundos_y_los_demas_los_suyos) {
    cambiar_cfg([](Json& c) { c["auto"]["segundos"] = 40; });
    struct Caso {
        const char* seg;
        Json conf;
        long long segundos;
    } casos[] = {{"identificacion", Json{{"segundos", 25}}, 8},
                 {"clima", Json{{"segundos", 25}}, 25},
                 {"clima", Json{{"segundos", 0}}, 40},
                 {"efemerides", nullptr, 40}};
    for (auto& c : casos) {
        SCOPED_TRACE(c.seg);
        hacer(true, std::string(c.seg), c.conf);
        EXPECT_EQ(pedido()["segundos"], c.segundos);
    }
}

TEST_F(Compositor, redactor_propio_da_frase_local_en_los_segmentos_de_cancion_y_emisora) {
    // The second argument names the service's own template writer as the author of the reply. For
    // the song and station segments the composer then drops that reply and uses a local phrase;
    // the weather keeps the service's text, since a local phrase has no forecast to tell.
    servicio.redactar("Texto del servicio.", "Redactor propio (plantillas)");
    struct Caso {
        const char* seg;
        bool propia;
    } casos[] = {
        {"presentar", true}, {"cancion", true}, {"identificacion", true}, {"clima", false}};
    for (auto& c : casos) {
        SCOPED_TRACE(c.seg);
        PRESENTADAS.poner({});
        Intervenida r = hacer(true, std::string(c.seg));
        EXPECT_EQ(pedido()["tipo"], c.seg);
        // The text must equal the service's exactly when the segment is not one of the local ones,
        // so one comparison checks both directions.
        EXPECT_EQ(r.texto == "Texto del servicio.", !c.propia) << r.texto;
        EXPECT_FALSE(r.texto.empty());
        // Only a presentation is told to leave the facts out.
        std::string instr = texto(pedido()["instrucciones"]);
        EXPECT_EQ(instr.find(SOLO_PRESENTA) != std::string::npos, c.seg == std::string("presentar"))
            << instr;
    }
    // A template reply is not a failure, so unlike a writer that is down it leaves no history
    // entry.
    EXPECT_EQ(historial(), Json::array());
}

// A 502 or 503 means the writer is down: a local phrase is voiced and one entry is written. A
// refusal such as a spent quota is raised to the caller with its message, before any voice is
// asked for and without an entry.
TEST_F(Compositor, redactor_caido_frase_local_y_una_entrada_otro_fallo_se_levanta) {
    struct Caso {
        const char* nombre;
        RespuestaFalsa respuesta;
        bool respaldo;
    } casos[] = {
        {"502 del proxy", ServicioFalso::pagina_502(), true},
        {"503", ServicioFalso::fallo(503, "Error 503 de la IA"), true},
        {"cuota", ServicioFalso::fallo(400, "Cuota agotada"), false},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case starts with an empty history, so the counts below belong to it alone.
        guardar_json("historial", Json::array());
        servicio.encolar("/api/redactar", c.respuesta);
        size_t voces = servicio.cuantas("/api/tts");
        if (c.respaldo) {
            Intervenida r = hacer(true, "identificacion");
            // The writer's usual reply doesn't name the station, so finding "Radio Sol" shows the
            // phrase was made locally from the settings.
            EXPECT_NE(r.texto.find("Radio Sol"), std::string::npos) << r.texto;
            EXPECT_EQ(servicio.cuantas("/api/tts"), voces + 1);
            Json h = historial();
            ASSERT_EQ(h.size(), 1u);
            EXPECT_EQ(h[0]["tipo"], tipos::LOCUTOR_AUTOMATICO);
        } else {
            try {
                hacer(true, "identificacion");
                ADD_FAILURE() << "no se levantó el fallo";
            } catch (const ErrorUsuario& e) {
                EXPECT_EQ(std::string(e.what()), "Cuota agotada");
            }
            EXPECT_EQ(servicio.cuantas("/api/tts"), voces);
            EXPECT_EQ(historial(), Json::array());
        }
    }
}

// The queue is looked at twice, before paying for the voice and again before the air. The first
// yield returns the text with an empty path, the second keeps the finished file, and each leaves a
// history entry marked as not ok.
TEST_F(Compositor, cede_a_una_seccion_antes_de_la_voz_y_antes_del_aire) {
    PROG.con([](EstadoProg& p) { p.cola = 1; });
    Intervenida r = hacer(false, "identificacion");
    EXPECT_FALSE(r.texto.empty());
    EXPECT_EQ(r.ruta, "");
    EXPECT_EQ(servicio.cuantas("/api/tts"), 0u);
    Json h = historial();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["tipo"], tipos::LOCUTOR_AUTOMATICO);
    EXPECT_EQ(h[0]["texto"], r.texto);
    EXPECT_EQ(h[0]["ok"], false);
    EXPECT_EQ(h[0]["error"], CEDIO_A_PROGRAMACION);

    // A test still gets its text and voice.
    Intervenida prueba = hacer(true, "identificacion");
    EXPECT_TRUE(fs::exists(ruta_de_texto(prueba.ruta)));
    EXPECT_EQ(historial().size(), 1u);

    // A section queued while the voice is made: the file stays, nothing airs.
    PROG.poner({});
    // The section is queued from inside the voice request, after the first look at the queue has
    // passed, so the second one alone can stop this intervention. Queuing it earlier would test
    // the first yield again.
    servicio.en("/api/tts", [](const PeticionRecibida&) {
        PROG.con([](EstadoProg& p) { p.cola = 1; });
        return RespuestaFalsa::texto(voz_mp3(), 200, "audio/mpeg");
    });
    Intervenida tarde = hacer(false, "identificacion");
    EXPECT_TRUE(fs::exists(ruta_de_texto(tarde.ruta)));
    h = historial();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0]["error"], CEDIO_A_PROGRAMACION);
    EXPECT_TRUE(PENDIENTES.copia().empty());
    EXPECT_TRUE(rb.disparos().empty());
    EXPECT_EQ(AUTO.copia().textos.size(), 2u);  // the yield before the voice adds no text
}

TEST_F(Compositor, sale_al_aire_con_el_nombre_del_segmento_delante) {
    cambiar_cfg([](Json& c) {
        c["auto"]["modo"] = "ahora_encima";
        c["auto"]["nivel_musica"] = 40;
    });
    rb.poner_lista({{"C:\\Musica\\a.mp3", 180'000, "Ana", "Sol"}});
    rb.reproducir();
    struct Caso {
        const char* seg;
        const char* nombre;
    } casos[] = {{"presentar", "[Presentación] "}, {"cancion", "[Historia de la canción] "}};
    for (auto& c : casos) {
        SCOPED_TRACE(c.seg);
        Intervenida r = hacer(false, std::string(c.seg));
        Json h = historial();
        ASSERT_FALSE(h.empty());
        // New entries go to the front of the history, so h[0] belongs to this case on the second
        // turn as well.
        EXPECT_EQ(h[0]["tipo"], tipos::LOCUTOR_AUTOMATICO);
        EXPECT_EQ(h[0]["ok"], true) << h[0]["error"];
        // The segment's label is put before the text in the history alone; the returned text,
        // which is what gets spoken, doesn't carry it.
        EXPECT_EQ(texto(h[0]["texto"]), c.nombre + r.texto);
        ASSERT_FALSE(rb.disparos().empty());
        EXPECT_EQ(rb.disparos().back().nivel, 40);
    }
}

TEST_F(Compositor, ganancia_del_turno_para_el_locutor_la_de_la_seccion_sobre_todas) {
    guardar_json("personas", Json::array({{{"id", "p1"}, {"nombre", "Sara"}, {"ganancia", 3}}}));
    cambiar_cfg([](Json& c) {
        // An empty day list and a window from 00:00 to 23:59 make the shift cover the 9:00 the
        // clock is set to. Its gain of 5 competes with the persona's 3.
        c["turnos"] = {{"activo", true},
                       {"lista",
                        {{{"persona_id", "p1"},
                          {"dias", Json::array()},
                          {"desde", "00:00"},
                          {"hasta", "23:59"},
                          {"ganancia", 5}}}}};
    });
    // The shift's gain of 5 applies to the announcer and to a section with an empty object. Once a
    // section has any setting of its own, as with "modo" here, the persona's 3 is used instead,
    // and a gain set in the section beats both.
    struct Caso {
        const char* nombre;
        Json conf;
        double ganancia;
    } casos[] = {{"el locutor", nullptr, 5},
                 {"sección sin ajustes", Json::object(), 5},
                 {"sección con ajustes", Json{{"modo", "entre"}}, 3},
                 {"sección con ganancia", Json{{"ganancia", 7}}, 7}};
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        hacer(true, "identificacion", c.conf);
        EXPECT_EQ(voz()["ganancia"], c.ganancia);
    }
}

}  // namespace
}  // namespace ondivox::pruebas
