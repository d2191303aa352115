// The announcer's thread as the engine runs it, in virtual time: with the simulated RadioBoss
// and the now-playing monitor, and with the now-playing file and local playout, against the
// fake voice service, while the writer goes down and a section queues for the air.
#include "announcer/hilo_auto.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "onair/sonando.h"
#include "platform/audio.h"
#include "sections/estado_prog.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/conduccion.h"
#include "tests/fakes/deezer_falso.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/hora_estacion.h"
#include "tests/fakes/musicbrainz_falso.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/servicio_falso.h"
#include "tests/fakes/wikipedia_falsa.h"

namespace ondivox::pruebas {
namespace {

constexpr const char* RESPALDO = "La IA no respondió: se usó una frase corta propia";

class LocutorEnMarcha : public ::testing::Test {
  protected:
    LocutorEnMarcha() {
        ir_a_la_hora(tiempo.reloj, 9, 0);
        servicio.redactar("Y ahora, una canción que te va a gustar.");
    }
    ~LocutorEnMarcha() override {
        detener_bucles();
        // Waiting items' workers end before the fakes go.
        PENDIENTES.con([](auto& items) {
            for (auto& p : items) p->cancelado = true;
        });
        EXPECT_TRUE(esperar_que([&] {
            if (tiempo.reloj.esperar_dormidos(1, 0.005)) tiempo.reloj.avanzar_al_proximo();
            return PENDIENTES.copia().empty();
        }));
    }
    static Json ajustes_locutor(Json c) {
        c["emisora"] = "Radio Sol";
        c["ciudad"] = "Quito";
        c["auto"]["activo"] = true;
        c["auto"]["cada_seg"] = 30;
        c["auto"]["segmentos"] = {{"presentar", true},
                                  {"clima", false},
                                  {"noticias", false},
                                  {"identificacion", false},
                                  {"efemerides", false}};
        return c;
    }
    // Moves the clock on for `segundos`, each step once the two loops and every waiting item's
    // worker sleep.
    void correr(double segundos) {
        const double fin = ahora() + segundos;
        // Against a hang only: under a loaded Wine five minutes of songs take over 100 s.
        auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (ahora() < fin && std::chrono::steady_clock::now() < limite)
            avanzar_cuando_duerman(tiempo.reloj, [] { return 2 + PENDIENTES.copia().size(); });
        ASSERT_GE(ahora(), fin) << "el reloj no llegó";
    }
    std::vector<Json> presentaciones() const {
        std::vector<Json> r;
        for (auto& c : servicio.cuerpos("/api/redactar"))
            if (c["tipo"] == "presentar") r.push_back(c);
        return r;
    }
    static Json historial() { return leer_json("historial", Json::array()); }
    static size_t entradas(const std::string& error) {
        size_t n = 0;
        for (auto& e : historial())
            if (texto_de(e, "error") == error) ++n;
        return n;
    }

    EstadoLimpio limpio;
    AlmacenDePrueba almacen;
    TiempoDePrueba tiempo;
    ServicioFalso servicio;
    MusicBrainzFalso musicbrainz;
    WikipediaFalsa wikipedia;
    DeezerFalso deezer;
};

class ConRadioBoss : public LocutorEnMarcha {
  protected:
    ConRadioBoss() {
        guardar_cfg(ajustes_locutor(rb.conf()));
        std::vector<PistaSimulada> lista;
        for (int i = 0; i < 40; ++i)
            lista.push_back({"C:\\Musica\\" + std::to_string(i) + ".mp3", 60'000,
                             "Artista " + std::to_string(i), "Canción " + std::to_string(i)});
        rb.poner_lista(lista);
        rb.reproducir();
    }
    RadioBossSimulado rb;
};

TEST_F(ConRadioBoss, presenta_cada_siguiente_una_vez_cede_a_la_seccion_y_sigue_sin_redactor) {
    hilo_sonando();
    hilo_auto();
    correr(5 * 60);
    auto p = presentaciones();
    // One-minute songs, a 30 s interval: every next song gets its one presentation.
    EXPECT_GE(p.size(), 4u);
    std::set<std::string> titulos;
    for (auto& c : p) EXPECT_TRUE(titulos.insert(texto(c["sig_titulo"])).second) << c["sig_titulo"];
    // Each one aired or still waiting for its song's end (a slow run may leave two waiting).
    size_t aireadas = rb.disparos().size(), esperan = PENDIENTES.copia().size();
    std::string vistas;
    for (auto& c : p) vistas += texto(c["sig_titulo"]) + " tras " + texto(c["titulo"]) + "; ";
    EXPECT_GE(aireadas + esperan, p.size())
        << vistas << esperan << " esperan; historial " << historial().dump(1);

    // The writer goes down: a local phrase, with one history entry for each.
    servicio.en("/api/redactar", ServicioFalso::pagina_502());
    size_t antes = presentaciones().size();
    correr(3 * 60);
    size_t caidas = presentaciones().size() - antes;
    EXPECT_GE(caidas, 2u);
    EXPECT_EQ(entradas(RESPALDO), caidas);
    servicio.por_defecto("/api/redactar");
    servicio.redactar("Y ahora, una canción que te va a gustar.");

    // A section queued for the air holds the announcer back.
    correr(60);
    PROG.con([](EstadoProg& e) { e.cola = 1; });
    antes = servicio.cuantas("/api/redactar");
    correr(3 * 60);
    EXPECT_EQ(servicio.cuantas("/api/redactar"), antes);
    PROG.con([](EstadoProg& e) { e.cola = 0; });
    correr(2 * 60);
    EXPECT_GT(servicio.cuantas("/api/redactar"), antes);

    titulos.clear();
    for (auto& c : presentaciones())
        EXPECT_TRUE(titulos.insert(texto(c["sig_titulo"])).second) << c["sig_titulo"];
    for (auto& e : historial()) {
        if (texto_de(e, "error") == RESPALDO) continue;
        EXPECT_EQ(e["tipo"], tipos::LOCUTOR_AUTOMATICO);
        EXPECT_TRUE(texto_de(e, "texto").starts_with("[Presentación] ")) << e;
    }
    // The last song change may have started a pass: it ends, and leaves nothing at work.
    for (int i = 0; i < 120 && AUTO.copia().trabajando; ++i) correr(1);
    EXPECT_EQ(AUTO.copia().trabajando, false);
}

TEST_F(ConRadioBoss, un_fallo_queda_en_el_historial_y_el_siguiente_intento_espera_el_intervalo) {
    servicio.en("/api/redactar", ServicioFalso::fallo(400, "Cuota agotada"));
    hilo_sonando();
    hilo_auto();
    correr(25);
    ASSERT_EQ(servicio.cuantas("/api/redactar"), 1u);
    Json h = historial();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["tipo"], tipos::LOCUTOR_AUTOMATICO);
    EXPECT_EQ(h[0]["texto"], "");
    EXPECT_EQ(h[0]["ok"], false);
    EXPECT_EQ(h[0]["error"], "Cuota agotada");
    const double fallo = AUTO.copia().ultima;
    // The retry comes 30 to 40 s after the failure (the interval, then the loop's next pass), a
    // third attempt 60 s after it at the soonest: the window ends between them, wherever in the
    // first 25 s the failure came.
    correr(fallo + 45 - ahora());
    // The same song again, one full interval after the failure.
    auto c = servicio.cuerpos("/api/redactar");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0]["sig_titulo"], c[1]["sig_titulo"]);
    EXPECT_GE(AUTO.copia().ultima - fallo, 30);
    EXPECT_LE(AUTO.copia().ultima - fallo, 40 + 1);
}

TEST_F(ConRadioBoss, no_habla_mientras_la_siguiente_es_una_locucion_del_motor) {
    rb.poner_lista(
        {{"C:\\Musica\\0.mp3", 60'000, "Artista", "Canción"},
         {texto_de_ruta(DIRS.at("audios") / "20250101_090000_abcdef.mp3"), 5'000, "", "Locución"}});
    rb.reproducir();
    hilo_sonando();
    hilo_auto();
    correr(50);
    EXPECT_EQ(servicio.cuantas("/api/redactar"), 0u);
}

class ConArchivo : public LocutorEnMarcha {
  protected:
    ConArchivo() {
        Json c = ajustes_locutor(CFG_DEF);
        c["programa"] = "zararadio";
        c["np_archivo"] = texto_de_ruta(linea);
        c["auto"]["segmentos"]["identificacion"] = true;
        guardar_cfg(c);
        escribir(linea, "Artista 0 - Canción 0");
        // A voice no player can open: each local playback fails at once, on any PC, and its
        // history entry says so.
        servicio.audio("esto no es audio");
    }
    void suena(const std::string& cancion) { escribir(linea, cancion); }
    std::vector<Json> del_locutor() const {
        std::vector<Json> r;
        for (auto& e : historial())
            if (e["tipo"] == tipos::LOCUTOR_AUTOMATICO && texto_de(e, "error") != RESPALDO)
                r.push_back(e);
        return r;
    }

    CarpetaTemporal tmp;
    std::filesystem::path linea = tmp.ruta() / "sonando.txt";
};

TEST_F(ConArchivo, habla_encima_del_comienzo_de_cada_cancion_nueva_una_vez) {
    hilo_sonando();
    hilo_auto();
    correr(10);
    ASSERT_TRUE(esperar_que([&] { return del_locutor().size() == 1; }));
    Json h = del_locutor();
    // Without a next song the presentation turns into the song's story.
    EXPECT_TRUE(texto_de(h[0], "texto").starts_with("[Historia de la canción] ")) << h[0];
    EXPECT_EQ(h[0]["modo"], *etiqueta_modo("ahora_encima"));
    // The voice reached the player.
    EXPECT_EQ(h[0]["ok"], false);
    EXPECT_TRUE(texto_de(h[0], "error").starts_with(plataforma::PREFIJO_FALLO_REPRODUCCION))
        << h[0];
    EXPECT_EQ(servicio.cuantas("/api/redactar"), 1u);

    // A song that starts while the interval runs is skipped for good.
    suena("Artista 1 - Canción 1");
    correr(60);
    EXPECT_EQ(servicio.cuantas("/api/redactar"), 1u);
    // A new song once the interval has passed: spoken over its beginning.
    suena("Artista 2 - Canción 2");
    correr(20);
    ASSERT_TRUE(esperar_que([&] { return del_locutor().size() == 2; }));
    EXPECT_TRUE(texto_de(del_locutor()[0], "texto").starts_with("[Identificación] "));

    // Writer down: a local phrase, one history entry.
    servicio.en("/api/redactar", ServicioFalso::pagina_502());
    correr(30);
    suena("Artista 3 - Canción 3");
    correr(20);
    ASSERT_TRUE(esperar_que([&] { return del_locutor().size() == 3; }));
    EXPECT_EQ(entradas(RESPALDO), 1u);
    servicio.por_defecto("/api/redactar");

    // A section queued: the new song passes in silence.
    correr(30);
    PROG.con([](EstadoProg& e) { e.cola = 1; });
    size_t antes = servicio.cuantas("/api/redactar");
    suena("Artista 4 - Canción 4");
    correr(30);
    EXPECT_EQ(servicio.cuantas("/api/redactar"), antes);
    EXPECT_EQ(del_locutor().size(), 3u);
}

}  // namespace
}  // namespace ondivox::pruebas
