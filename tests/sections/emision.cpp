// A section handed to the air through the dispatcher to the simulated RadioBoss, in virtual
// time, with the fake voice service writing and voicing it.
#include "sections/emision.h"

#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "sections/estado_prog.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/hora_estacion.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/servicio_falso.h"
#include "tests/fakes/voz_mp3.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

class Emision : public ::testing::Test {
  protected:
    Emision() {
        ir_a_la_hora(tiempo.reloj, 7, 0);
        guardar_cfg(rb.conf());
        servicio.redactar("La frase de hoy es breve.");
    }
    ~Emision() override {
        // Waiting items' workers end before the fakes go.
        PENDIENTES.con([](auto& items) {
            for (auto& p : items) p->cancelado = true;
        });
        EXPECT_TRUE(esperar_que([&] {
            if (tiempo.reloj.esperar_dormidos(1, 0.005)) tiempo.reloj.avanzar_al_proximo();
            return PENDIENTES.copia().empty();
        }));
    }
    static Json historial() { return leer_json("historial", Json::array()); }
    static std::shared_ptr<Pendiente> del_locutor(const std::string& texto) {
        auto p = Pendiente::crear(tipos::LOCUTOR_AUTOMATICO, texto, "entre", std::nullopt, "");
        PENDIENTES.con([&](auto& items) { items.push_back(p); });
        return p;
    }
    // Moves the virtual clock until `listo` holds (the dispatcher's workers sleep on it).
    bool hasta(const std::function<bool()>& listo) {
        auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!listo() && std::chrono::steady_clock::now() < limite)
            if (tiempo.reloj.esperar_dormidos(1, 0.005)) tiempo.reloj.avanzar_al_proximo();
        return listo();
    }

    EstadoLimpio limpio;
    AlmacenDePrueba almacen;
    ServicioFalso servicio;
    TiempoDePrueba tiempo;
    RadioBossSimulado rb;
};

TEST_F(Emision, programada_a_mano_o_de_prueba) {
    // The announcer's own segments come from its composer, which sees the by-hand flag.
    Json visto;
    usar_intervencion([&](bool, const std::string&, const Json& conf) {
        visto = conf;
        fs::path f = DIRS.at("audios") / "clima.mp3";
        escribir(f, voz_mp3());
        return std::pair<std::string, std::string>("Hoy hace sol.", texto_de_ruta(f));
    });
    struct Caso {
        bool prueba, manual;
        const char* tipo;  // of the history entry, or "" when nothing airs
    } casos[] = {
        {true, false, ""}, {false, false, "Programación"}, {false, true, "Programación (manual)"}};
    Json conf = {{"modo", "ahora_encima"}, {"nivel_musica", 30}};
    for (auto& c : casos) {
        SCOPED_TRACE(c.tipo);
        std::filesystem::remove(almacen.raiz() / "historial.json");
        size_t antes = rb.disparos().size();
        auto suyo = del_locutor("[Noticias] Titulares");
        auto presentacion = del_locutor("[Presentación] Ahora suena");

        Seccion s = emitir_segmento("clima", conf, cfg(), c.prueba, c.manual);
        EXPECT_EQ(s.texto, "Hoy hace sol.");
        EXPECT_EQ(visto.value("_a_mano", false), c.prueba || c.manual);
        EXPECT_FALSE(conf.contains("_a_mano"));
        Json h = historial();
        if (c.prueba) {
            EXPECT_EQ(rb.disparos().size(), antes);
            EXPECT_FALSE(suyo->cancelado.value_or(false));
            EXPECT_EQ(h, Json::array());
        } else {
            ASSERT_EQ(rb.disparos().size(), antes + 1);
            EXPECT_EQ(rb.disparos().back().nivel, 30);
            EXPECT_TRUE(suyo->cancelado.value_or(false));
            ASSERT_EQ(h.size(), 2u);
            EXPECT_EQ(h[0]["tipo"], c.tipo);
            EXPECT_EQ(h[0]["texto"], "[Clima] Hoy hace sol.");
            EXPECT_EQ(h[0]["ok"], true);
            EXPECT_EQ(h[1]["error"], "Cedió el turno a Clima (Programación)");
        }
        EXPECT_FALSE(presentacion->cancelado.value_or(false));
        PENDIENTES.con([](auto& items) { items.clear(); });
    }
}

// A scheduled section meets its own no-talk window at its moment on air; by hand it does not.
TEST_F(Emision, la_pausa_de_la_seccion_solo_retiene_la_programada) {
    rb.poner_lista({{"C:\\Musica\\a.mp3", 180'000}, {"C:\\Musica\\b.mp3", 200'000}});
    rb.reproducir();
    ir_a_la_hora(tiempo.reloj, 7, 59, 10);  // the song ends at 07:59:40, inside the window
    // Without the skip of the song's rest: its one-shot timer would outlive the test.
    cambiar_cfg([](Json& c) { c["entre_limpio"] = false; });
    Json conf = {{"modo", "entre"},
                 {"pausas", Json::array({{{"desde", "07:59"}, {"hasta", "08:10"}}})}};

    rb.ir_a(150'000);
    emitir_segmento("frase", conf, cfg());
    ASSERT_TRUE(hasta([] { return historial().size() == 1; }));
    Json h = historial();
    EXPECT_EQ(h[0]["tipo"], "Programación");
    EXPECT_EQ(h[0]["ok"], false);
    EXPECT_EQ(h[0]["error"], "No salió: empezó un horario sin locución de esta sección");
    EXPECT_TRUE(rb.pedidos("schedule/run").empty());

    rb.ir_a(150'000);
    emitir_segmento("frase", conf, cfg(), false, true);
    ASSERT_TRUE(hasta([] { return historial().size() == 2; }));
    h = historial();
    EXPECT_EQ(h[0]["tipo"], "Programación (manual)");
    EXPECT_EQ(h[0]["ok"], true) << h[0]["error"];
    EXPECT_EQ(rb.pedidos("schedule/run").size(), 1u);
}

TEST_F(Emision, el_saludo_queda_emitido_en_cuanto_el_despacho_lo_toma) {
    long long id = servicio.agregar_saludo("Feliz día, Rosa", "feliz dia rosa");
    rb.poner_lista({{"C:\\Musica\\larga.mp3", 3'600'000}});
    rb.reproducir();
    emitir_segmento("saludos", Json::object(), cfg(), true);
    EXPECT_EQ(servicio.saludo(id)->estado, "pendiente");  // a test marks nothing

    emitir_segmento("saludos", {{"modo", "entre"}}, cfg());
    EXPECT_EQ(PENDIENTES.copia().size(), 1u);  // waits for the song's end
    EXPECT_EQ(servicio.saludo(id)->estado, "emitido");
    EXPECT_EQ(servicio.saludo(id)->texto_leido, "Feliz día, Rosa");
    EXPECT_EQ(PENDIENTES.copia()[0]["texto"], "[Saludo de oyente] Feliz día, Rosa");

    // A failure to mark it is no failure of the airing: it is read again next time.
    long long otro = servicio.agregar_saludo("Hola, Pedro", "");
    servicio.encolar("/api/saludos/estado", ServicioFalso::fallo(500, "caído"));
    EXPECT_EQ(emitir_segmento("saludos", {{"modo", "entre"}}, cfg()).meta["saludo_id"], otro);
    EXPECT_EQ(servicio.saludo(otro)->estado, "pendiente");
}

TEST_F(Emision, trabajando_mientras_se_prepara_y_tambien_tras_un_fallo_deja_de_estarlo) {
    std::vector<bool> durante;
    servicio.en("/api/redactar", [&](const PeticionRecibida&) {
        durante.push_back(
            PROG.con([](const EstadoProg& p) { return p.trabajando.count("frase"); }));
        return ServicioFalso::redactado("Una frase.");
    });
    emitir_segmento("frase", {{"modo", "ahora_encima"}}, cfg());
    EXPECT_EQ(durante, std::vector<bool>{true});
    servicio.en("/api/redactar", ServicioFalso::fallo(500, "caído"));
    EXPECT_THROW(emitir_segmento("frase", Json::object(), cfg()), ErrorUsuario);
    servicio.en("/api/redactar", ServicioFalso::sin_datos("nada"));
    EXPECT_THROW(emitir_segmento("frase", Json::object(), cfg()), SinDatos);
    // An immediate mode that RadioBoss refuses reaches the caller too.
    servicio.por_defecto("/api/redactar");
    rb.interceptar([](const PedidoRadioBoss&) -> std::optional<RespuestaFalsa> {
        return RespuestaFalsa::texto("Error: busy", 500);
    });
    EXPECT_ANY_THROW(emitir_segmento("frase", {{"modo", "ahora_encima"}}, cfg()));
    EXPECT_TRUE(PROG.copia().trabajando.empty());
}

TEST_F(Emision, el_tema_extra_lo_dice_el_locutor_en_su_modo_y_cede_ante_una_seccion) {
    cambiar_cfg([](Json& c) {
        c["programacion"]["frase"] = {{"persona_id", "nadie"},
                                      {"voz_id", "voz-propia"},
                                      {"ganancia", 7},
                                      {"modo", "despues"},
                                      {"nivel_musica", 90}};
        c["auto"]["voz_id"] = "voz-locutor";
    });
    Json au = {{"modo", "ahora_encima"}, {"segundos", 30}, {"nivel_musica", 35}};
    Seccion s = _tema_turno("frase", false, au, cfg());
    ASSERT_EQ(rb.disparos().size(), 1u);
    EXPECT_EQ(rb.disparos()[0].nivel, 35);
    Json tts = servicio.cuerpos("/api/tts").back();
    EXPECT_EQ(tts["voz_id"], "voz-locutor");
    EXPECT_EQ(tts["ganancia"], 0);
    EXPECT_EQ(servicio.cuerpos("/api/redactar").back()["segundos"], 30);
    Json h = historial();
    EXPECT_EQ(h[0]["tipo"], "Locutor automático");
    EXPECT_EQ(h[0]["texto"], "[Frase del día] " + s.texto);

    _tema_turno("frase", true, au, cfg());  // a test only makes it
    EXPECT_EQ(rb.disparos().size(), 1u);

    // While a section waits on air the topic stays unsaid, with a note why.
    auto p = Pendiente::crear(tipos::PROGRAMACION, "[Clima] x", "entre", std::nullopt, "");
    PENDIENTES.con([&](auto& items) { items.push_back(p); });
    _tema_turno("frase", false, au, cfg());
    EXPECT_EQ(rb.disparos().size(), 1u);
    h = historial();
    EXPECT_EQ(h[0]["tipo"], "Locutor automático");
    EXPECT_EQ(h[0]["modo"], "Ya, sobre la música");
    EXPECT_EQ(h[0]["error"], "No salió: cedió el turno a una sección de Programación");
    PENDIENTES.con([](auto& items) { items.clear(); });

    // Without a mode of its own, between songs; without settings of its own, an empty record.
    au = Json::object();
    rb.poner_lista({{"C:\\Musica\\larga.mp3", 3'600'000}});
    rb.reproducir();
    _tema_turno("horoscopo", false, au, cfg());
    EXPECT_EQ(PENDIENTES.copia()[0]["modo"], "Entre canciones, sin cortes");
    EXPECT_EQ(servicio.cuerpos("/api/redactar").back()["segundos"], 18);
}

}  // namespace
}  // namespace ondivox::pruebas
