// Listeners' greetings over real HTTP: the engine's routes on a loopback server, the fake
// voice service's greeting store behind them.
#include "sections/saludos.h"

#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "tests/api/servidor_en_marcha.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/servicio_falso.h"
#include "tests/fakes/voz_mp3.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

// Takes the count from a copy of the shared greeting state, which both the list route and the
// counting thread update, so the tests below read either writer's result the same way.
long long pendientes() {
    return SALUDOS.copia().pendientes;
}

// Members are built in the order declared and destroyed in reverse, so the fake service goes
// first, then the server, and the clean state outlives both.
class Saludos : public ::testing::Test {
  protected:
    // A null body is sent as zero bytes, not as the JSON word null, so GET requests and the audio
    // route get no body at all.
    RespuestaCruda pedir(const std::string& metodo, const std::string& ruta,
                         const Json& cuerpo = nullptr) {
        std::string bytes = cuerpo.is_null() ? "" : texto_json(cuerpo);
        return crudo(s.puerto(), peticion(s.puerto(), metodo, ruta, true,
                                          {{"Content-Type", "application/json"}}, bytes));
    }
    // A reply that doesn't parse becomes JSON null, so a comparison fails with the value shown
    // instead of throwing.
    static Json json(const RespuestaCruda& r) { return analizar_json(r.cuerpo).value_or(nullptr); }

    EstadoLimpio limpio;
    ServidorEnMarcha s;
    ServicioFalso servicio;
};

TEST_F(Saludos, la_lista_trae_la_direccion_completa_y_pone_la_cuenta_al_momento) {
    servicio.pagina_saludos("/saludos/abc");
    // Three greetings for a count of 3: the test starts no counting thread itself and reads the
    // count right after the request, so the list route has to have set it.
    for (int i = 0; i < 3; ++i) servicio.agregar_saludo("Hola " + std::to_string(i), "hola");
    auto r = pedir("GET", "/api/saludos");
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    Json v = json(r);
    EXPECT_EQ(v["saludos"].size(), 3u);
    EXPECT_EQ(v["pendientes"], 3);
    EXPECT_EQ(v["url"], "/saludos/abc");
    EXPECT_EQ(v["url_completa"], servicio.url() + "/saludos/abc");
    EXPECT_EQ(pendientes(), 3);

    // The service's failure reaches the page as its message; the count stays.
    servicio.encolar("/api/saludos", ServicioFalso::fallo(503, "Servicio en mantenimiento."));
    r = pedir("GET", "/api/saludos");
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(json(r), (Json{{"detail", "Servicio en mantenimiento."}}));
    EXPECT_EQ(pendientes(), 3);
}

TEST_F(Saludos, la_grabacion_se_guarda_con_el_numero_tal_como_vino_en_la_ruta) {
    // The extra ending tells this recording from the plain fake voice, so a match on disk proves
    // the listener's own bytes were stored.
    std::string mp3 = voz_mp3() + "fin";
    long long id = servicio.agregar_saludo("Saludo", "hola", true, mp3);
    // For id 1 the route is called with "1" and then "001": the files are saludo_1.mp3 and
    // saludo_001.mp3, while the service receives the integer 1 both times.
    for (std::string n : {std::to_string(id), "00" + std::to_string(id)}) {
        auto r = pedir("POST", "/api/saludos/" + n + "/audio");
        ASSERT_EQ(r.estado, 200) << r.cuerpo;
        fs::path esperado = DIRS.at("audios") / ("saludo_" + n + ".mp3");
        EXPECT_EQ(json(r), (Json{{"archivo", texto_de_ruta(esperado)},
                                 {"url", "/media/audios/saludo_" + n + ".mp3"}}));
        EXPECT_EQ(leer(esperado), mp3);
        EXPECT_EQ(servicio.cuerpos("/api/saludos/audio").back()["id"], id);  // as an integer
    }
}

TEST_F(Saludos, una_grabacion_que_falla_no_estropea_la_que_ya_habia) {
    long long id = servicio.agregar_saludo("Saludo", "hola", true);
    fs::path archivo = DIRS.at("audios") / ("saludo_" + std::to_string(id) + ".mp3");
    // A recognisable text stands in for an earlier download; it would change if a failed one wrote
    // straight over the final path.
    escribir(archivo, "la de antes");
    struct {
        RespuestaFalsa fallo;
        int estado;
    } casos[] = {
        {ServicioFalso::fallo(404, "Este saludo no tiene audio."), 400},
        {ServicioFalso::audio_cortado(voz_mp3()), 0},  // any failure status
    };
    for (auto& c : casos) {
        servicio.encolar("/api/saludos/audio", c.fallo);
        auto r = pedir("POST", "/api/saludos/" + std::to_string(id) + "/audio");
        if (c.estado) {
            EXPECT_EQ(r.estado, c.estado) << r.cuerpo;
        }
        // Checked for both rows, since the cut-off audio pins no exact status: it must only be
        // reported as an error.
        EXPECT_GE(r.estado, 400);
        EXPECT_EQ(leer(archivo), "la de antes");
    }
    // Nothing half-written is left beside it.
    size_t archivos = 0;
    // Adds one for each regular file. The earlier recording alone gives 1; a partial download left
    // under another name would make it 2.
    for (auto& e : fs::directory_iterator(DIRS.at("audios"))) archivos += e.is_regular_file();
    EXPECT_EQ(archivos, 1u);
}

TEST_F(Saludos, el_cambio_de_estado_llega_al_servicio_y_su_respuesta_a_la_pagina) {
    long long id = servicio.agregar_saludo("Saludo", "hola");
    auto r = pedir("POST", "/api/saludos/estado",
                   {{"id", id}, {"estado", "revision"}, {"texto", "Hola a todos"}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(json(r), (Json{{"ok", true}, {"id", id}, {"estado", "revision"}}));
    // Read from the fake's own store rather than from the reply, so a route that answered well
    // without forwarding the change would fail here.
    EXPECT_EQ(servicio.saludo(id)->estado, "revision");
    EXPECT_EQ(servicio.saludo(id)->texto_leido, "Hola a todos");
    // The service's refusal of a body (no id) is the page's error.
    r = pedir("POST", "/api/saludos/estado", {{"estado", "emitido"}});
    EXPECT_EQ(r.estado, 400);
}

class SaludoAlAire : public Saludos {
  protected:
    SaludoAlAire() {
        guardar_cfg(sim.conf());
        guardar_json("personas", Json::array({{{"id", "aaaaaaaaaa"},
                                               {"nombre", "Ana"},
                                               {"voz_id", "voz-ana"},
                                               {"intencion", nullptr},
                                               {"ganancia", 3}}}));
    }
    // This body runs before `sim` and the base's members are destroyed. Items are flagged first
    // and the wait comes after, because an item leaves the list only when its worker ends.
    ~SaludoAlAire() override {
        // A waiting item's worker ends once cancelled, before the simulator goes.
        PENDIENTES.con([](auto& items) {
            for (auto& p : items) p->cancelado = true;
        });
        EXPECT_TRUE(esperar_que([] { return PENDIENTES.copia().empty(); }));
    }
    RadioBossSimulado sim;
};

TEST_F(SaludoAlAire, la_grabacion_del_oyente_sale_y_el_saludo_queda_emitido) {
    long long id = servicio.agregar_saludo("Saludo", "hola", true);
    // The id travels as text here and as a number in the tests below; the route takes both, as
    // long as the text is numeric.
    auto r = pedir("POST", "/api/saludos/aire",
                   {{"id", std::to_string(id)}, {"usar_audio", true}, {"modo", "ahora_encima"}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(json(r), (Json{{"ok", true}, {"espera", false}}));
    ASSERT_EQ(sim.disparos().size(), 1u);
    EXPECT_EQ(ruta_de_texto(sim.disparos()[0].archivo).filename(), "saludo_1.mp3");
    EXPECT_EQ(servicio.cuantas("/api/tts"), 0u);
    Json h = leer_json("historial", Json::array());
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["tipo"], "Saludo de oyente");
    EXPECT_EQ(h[0]["texto"], "(audio del oyente)");
    EXPECT_EQ(servicio.saludo(id)->estado, "emitido");
    // Nothing was read aloud, so the text stored with the greeting stays empty; only the history
    // carries the placeholder.
    EXPECT_EQ(servicio.saludo(id)->texto_leido, "");
}

TEST_F(SaludoAlAire, la_ganancia_del_saludo_gana_a_la_de_la_persona) {
    long long id = servicio.agregar_saludo("Saludo", "hola");
    // Only a real value in ganancia_saludo wins. Left out, empty or null, it falls back to the
    // persona's 3.
    struct {
        Json extra;
        double ganancia;
    } casos[] = {
        {{{"ganancia_saludo", 5}}, 5.0},
        {Json::object(), 3.0},
        {{{"ganancia_saludo", ""}}, 3.0},
        {{{"ganancia_saludo", nullptr}}, 3.0},
    };
    for (auto& c : casos) {
        // The body's own gain of 9 differs from both 5 and 3, so taking it by mistake would show
        // in every row.
        Json cuerpo = {{"id", id},      {"texto", "Saludos a Quito"}, {"persona_id", "aaaaaaaaaa"},
                       {"ganancia", 9}, {"intencion", "alegre"},      {"modo", "ahora_encima"}};
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it) cuerpo[it.key()] = it.value();
        auto r = pedir("POST", "/api/saludos/aire", cuerpo);
        ASSERT_EQ(r.estado, 200) << r.cuerpo;
        Json enviado = servicio.cuerpos("/api/tts").back();
        EXPECT_EQ(enviado["ganancia"], c.ganancia) << c.extra;
        EXPECT_EQ(enviado["voz_id"], "voz-ana");
        // The persona's own empty hint wins over the body's.
        EXPECT_EQ(enviado["texto"], "Saludos a Quito");
        EXPECT_EQ(enviado["compacto"], true);
    }
    EXPECT_EQ(servicio.saludo(id)->texto_leido, "Saludos a Quito");
}

TEST_F(SaludoAlAire, entre_canciones_espera_pero_el_saludo_se_marca_emitido_al_momento) {
    long long id = servicio.agregar_saludo("Saludo", "hola");
    // A long song: the greeting waits for its end until the test cancels it.
    sim.poner_lista({{"C:\\Musica\\larga.mp3", 3'600'000}});
    sim.reproducir();
    auto r = pedir("POST", "/api/saludos/aire",
                   {{"id", id}, {"texto", "Hola, Ambato"}, {"modo", "entre"}, {"nivel", 30}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(json(r), (Json{{"ok", true}, {"espera", true}}));
    EXPECT_EQ(servicio.saludo(id)->estado, "emitido");
    // Copied before the second request below, so exactly one item is waiting. This local hides the
    // counting helper of the same name for the rest of the test.
    auto pendientes = PENDIENTES.copia();
    ASSERT_EQ(pendientes.size(), 1u);
    EXPECT_EQ(pendientes[0]["tipo"], "Saludo de oyente");
    EXPECT_TRUE(sim.disparos().empty());
    // Silences go, but for a greeting played after the song.
    EXPECT_EQ(servicio.cuerpos("/api/tts").back()["compacto"], true);
    // This second item waits behind the same hour-long song; the fixture's destructor cancels
    // both.
    r = pedir("POST", "/api/saludos/aire", {{"id", id}, {"texto", "Hola"}, {"modo", "despues"}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(servicio.cuerpos("/api/tts").back()["compacto"], false);
}

TEST_F(SaludoAlAire, sin_id_o_sin_texto_nada_sale_ni_se_marca) {
    long long id = servicio.agregar_saludo("Saludo", "hola");
    // An empty detalle means only the status is compared. A missing or non-numeric id gives 500,
    // while blank text gives 400 with a message for the page.
    struct {
        Json cuerpo;
        int estado;
        std::string detalle;
    } casos[] = {
        {{{"texto", "Hola"}, {"modo", "ahora_encima"}}, 500, ""},
        {{{"id", "doce"}, {"texto", "Hola"}, {"modo", "ahora_encima"}}, 500, ""},
        {{{"id", id}, {"texto", "  "}, {"modo", "ahora_encima"}},
         400,
         "Escribe el texto de la locución."},
    };
    for (auto& c : casos) {
        auto r = pedir("POST", "/api/saludos/aire", c.cuerpo);
        EXPECT_EQ(r.estado, c.estado) << c.cuerpo;
        if (!c.detalle.empty()) {
            EXPECT_EQ(json(r)["detail"], c.detalle);
        }
    }
    EXPECT_TRUE(sim.disparos().empty());
    // The third row carries a valid id, so this shows that a refused text leaves the greeting
    // still to be aired.
    EXPECT_EQ(servicio.saludo(id)->estado, "pendiente");
}

TEST(HiloSaludos, cuenta_cada_30_segundos_y_sin_servicio_guarda_la_ultima) {
    EstadoLimpio limpio;
    AlmacenDePrueba almacen;
    ServicioFalso servicio;
    TiempoDePrueba tiempo;
    for (int i = 0; i < 3; ++i) servicio.agregar_saludo("Hola", "hola");
    hilo_saludos();
    // The thread counts before its first sleep, so once it is asleep the count is settled and
    // exactly one request has been made.
    ASSERT_TRUE(tiempo.reloj.esperar_dormidos(1));
    EXPECT_EQ(pendientes(), 3);
    EXPECT_EQ(servicio.cuantas("/api/saludos"), 1u);

    servicio.agregar_saludo("Otro", "hola");
    // 29 s leaves the thread asleep with the old count of 3; the 1 s further down completes the 30
    // and brings the fourth greeting in.
    tiempo.reloj.avanzar(29);
    ASSERT_TRUE(tiempo.reloj.esperar_dormidos(1));
    EXPECT_EQ(pendientes(), 3);  // not before its 30 s
    tiempo.reloj.avanzar(1);
    // Polled because the thread wakes and asks the service on its own time after the clock moves.
    ASSERT_TRUE(esperar_que([] { return pendientes() == 4; }));

    servicio.rechazar();
    // The clock may move only once the thread sleeps again. Advanced earlier, the 30 s would pass
    // before the sleep began and the next round would not come.
    ASSERT_TRUE(tiempo.reloj.esperar_dormidos(1));
    tiempo.reloj.avanzar(30);
    // The recorded error proves the failing round took place; without it, a count still at 4 could
    // just mean the thread hadn't run yet.
    ASSERT_TRUE(esperar_que([] { return !ultimo_error("hilo_saludos").empty(); }));
    EXPECT_EQ(pendientes(), 4);
    servicio.reanudar();
    // Waits for the round to finish, so the thread is asleep and not in the middle of a request
    // when the locals are destroyed.
    ASSERT_TRUE(tiempo.reloj.esperar_dormidos(1));
}

}  // namespace
}  // namespace ondivox::pruebas
