// The studio and connection routes over real HTTP, against the fake voice service, the
// RadioBoss simulator and a mixer of the test.
#include "api/estudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "api/conexiones.h"
#include "api/proceso.h"
#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/registros.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "onair/atenuador.h"
#include "onair/sonando.h"
#include "platform/audio.h"
#include "service/voz.h"
#include "tests/api/servidor_en_marcha.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/servicio_falso.h"
#include "tests/fakes/voz_mp3.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

// Common ground for the route tests: a running server, clean shared state and helpers to post,
// read the history and change settings. The mixer tests further down extend it.
class Estudio : public ::testing::Test {
  protected:
    // Posts to a route and returns the status with the parsed reply. A null cuerpo sends an empty
    // body instead of the text "null". A reply that is not JSON is kept as a JSON string, so a
    // failed comparison prints the raw text.
    Contestacion pedir(const std::string& ruta, const Json& cuerpo = nullptr) {
        auto r = crudo(s.puerto(), peticion(s.puerto(), "POST", ruta, true, {},
                                            cuerpo.is_null() ? "" : texto_json(cuerpo)));
        auto j = analizar_json(r.cuerpo);
        return {r.estado, j ? *j : Json(r.cuerpo)};
    }
    // The shape in which the routes report an error to the page.
    static Json detalle(const std::string& texto) { return {{"detail", texto}}; }
    Json historial() { return leer_json("historial", Json::array()); }
    // Replaces the given top-level keys and leaves the rest of the configuration alone; a nested
    // value is replaced whole, not merged. Reading and writing happen inside one cambiar_cfg call.
    void ajustes(const Json& cambios) {
        cambiar_cfg([&](Json& c) {
            for (auto it = cambios.begin(); it != cambios.end(); ++it) c[it.key()] = it.value();
        });
    }

    ServidorEnMarcha s;
    EstadoLimpio limpio;
};

TEST_F(Estudio, la_voz_del_estudio_se_hace_con_lo_que_manda_la_pagina) {
    ServicioFalso servicio;
    auto r = pedir("/api/tts", {{"texto", " Hola "},
                                {"voz_id", "v7"},
                                {"intencion", "alegre"},
                                {"ganancia", 3},
                                {"modo", "despues"}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    fs::path archivo = ruta_de_texto(r.cuerpo["archivo"].get<std::string>());
    EXPECT_EQ(archivo.parent_path(), DIRS["audios"]);
    EXPECT_TRUE(fs::exists(archivo));
    EXPECT_EQ(r.cuerpo["url"], "/media/audios/" + texto_de_ruta(archivo.filename()));
    EXPECT_EQ(locutor_de(texto_de_ruta(archivo)), "");
    // The fake service keeps the requests in order of arrival. at() throws when there is none, so
    // a call that was not made fails the test here instead of reading past the end.
    auto enviado = servicio.cuerpos("/api/tts").at(0);
    // The text is trimmed and the hint goes in front of it in brackets: " Hola " with "alegre"
    // becomes "[alegre] Hola".
    EXPECT_EQ(enviado["texto"], "[alegre] Hola");
    EXPECT_EQ(enviado["voz_id"], "v7");
    EXPECT_EQ(enviado["ganancia"], 3.0);
    EXPECT_EQ(enviado["compacto"], false);  // "despues" keeps the silences

    // Absent fields: no hint, gain 0, the configured mode.
    ASSERT_EQ(pedir("/api/tts", {{"texto", "Hola"}}).estado, 200);
    enviado = servicio.cuerpos("/api/tts").at(1);
    EXPECT_EQ(enviado["texto"], "Hola");
    EXPECT_TRUE(enviado["voz_id"].is_null());
    EXPECT_EQ(enviado["ganancia"], 0.0);
    EXPECT_EQ(enviado["compacto"], true);

    EXPECT_EQ(pedir("/api/tts", {{"texto", "  "}}).cuerpo,
              detalle("Escribe el texto de la locución."));
    // Queued before the request that should meet it. The service's 503 becomes a 400 for the page,
    // with the service's message unchanged.
    servicio.encolar("/api/tts", ServicioFalso::fallo(503, "Sin saldo de voz"));
    auto fallo = pedir("/api/tts", {{"texto", "Hola"}});
    EXPECT_EQ(fallo.estado, 400);
    EXPECT_EQ(fallo.cuerpo, detalle("Sin saldo de voz"));
    // Two voices made and one failed. The blank text is missing from the count because it was
    // refused without calling the service.
    EXPECT_EQ(servicio.cuantas("/api/tts"), 3u);
}

// Only files of the data folder go on air from the studio; anything else airs nothing and
// leaves no trace in the history.
TEST_F(Estudio, al_aire_solo_van_archivos_de_la_carpeta_de_datos) {
    RadioBossSimulado rb;
    ajustes(rb.conf());
    CarpetaTemporal fuera;
    fs::path ajeno = fuera.ruta() / "ajeno.mp3";
    // The file really exists, so the refusal is due to where it lies and not to its absence.
    escribir(ajeno, "audio");
    std::string raiz = texto_de_ruta(s.almacen().raiz());
    // On Windows preferred_separator is a wide character, so it is narrowed to fit the UTF-8 texts
    // joined below.
    std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    // Four ways of being outside: a real file elsewhere, a path that begins in the data folder and
    // climbs out with "..", a sibling folder whose name starts with the same text (a plain prefix
    // comparison would accept it), and an empty path.
    for (const std::string& ruta :
         {texto_de_ruta(ajeno), raiz + sep + "audios" + sep + ".." + sep + ".." + sep + "x.mp3",
          raiz + "2" + sep + "audios" + sep + "x.mp3", std::string()}) {
        auto r = pedir("/api/aire", {{"archivo", ruta}, {"modo", "ahora_encima"}});
        EXPECT_EQ(r.estado, 400) << ruta;
        EXPECT_EQ(r.cuerpo, detalle("Archivo no permitido")) << ruta;
    }
    EXPECT_EQ(pedir("/api/aire", {{"modo", "ahora_encima"}}).cuerpo,
              detalle("Archivo no permitido"));
    // Checked after the whole series, so a single attempt that left a trace or reached the
    // simulator would show.
    EXPECT_TRUE(historial().empty());
    EXPECT_TRUE(rb.pedidos().empty());
}

TEST_F(Estudio, al_aire_de_inmediato_o_en_espera) {
    RadioBossSimulado rb;
    ajustes(rb.conf());
    fs::path voz = DIRS["audios"] / "voz.mp3";
    escribir(voz, voz_mp3());

    auto r = pedir("/api/aire", {{"archivo", texto_de_ruta(voz)}, {"modo", "despues"}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    // "despues" goes to RadioBoss within the request, as the inserttrack command below shows, so
    // nothing is left waiting.
    EXPECT_EQ(r.cuerpo, Json({{"ok", true}, {"espera", false}}));
    auto insertados = rb.pedidos("inserttrack");
    ASSERT_EQ(insertados.size(), 1u);
    // Compares the files and not the texts, since the same file can be spelled in more than one
    // way.
    EXPECT_TRUE(fs::equivalent(ruta_de_texto(insertados[0].parametro("filename")), voz));
    Json h = historial();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["tipo"], "Locución");  // the default kind
    EXPECT_EQ(h[0]["texto"], "");
    EXPECT_EQ(h[0]["ok"], true);

    r = pedir("/api/aire", {{"archivo", texto_de_ruta(voz)},
                            {"modo", "entre"},
                            {"tipo", "Publicidad (manual)"},
                            {"texto", "Cuña del súper"}});
    // "entre" has to wait for its moment: the reply says so and the item is in PENDIENTES with the
    // kind, text and address the page needs to show it.
    EXPECT_EQ(r.cuerpo, Json({{"ok", true}, {"espera", true}}));
    auto items = PENDIENTES.copia();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["tipo"], "Publicidad (manual)");
    EXPECT_EQ(items[0]["texto"], "Cuña del súper");
    EXPECT_EQ(items[0]["url"], "/media/audios/voz.mp3");
    // Cancelled so that no live item is waiting while the simulator refuses. This adds its own
    // history entry, and the check further down therefore reads the newest one, index 0.
    pedir("/api/pendientes/" + items[0]["id"].get<std::string>() + "/cancelar");

    // An immediate mode that fails: the history has it and the page gets the message.
    rb.rechazar();
    r = pedir("/api/aire", {{"archivo", texto_de_ruta(voz)}, {"modo", "ahora_encima"}});
    EXPECT_EQ(r.estado, 400);
    // Just the start of the message is compared, because what follows "en" depends on where the
    // simulator is listening.
    EXPECT_TRUE(r.cuerpo["detail"].get<std::string>().starts_with("No responde RadioBoss en"));
    EXPECT_EQ(historial()[0]["ok"], false);
}

TEST_F(Estudio, cancelar_marca_el_pendiente_y_lo_anota_una_sola_vez) {
    auto uno = Pendiente::crear("Locución", "Buenos días", "entre", std::nullopt, "");
    auto otro = Pendiente::crear("Publicidad", "Cuña", "salida", std::nullopt, "");
    // The list receives the same objects that uno and otro point to, so a mark set by the route
    // can be seen through them afterwards.
    PENDIENTES.con([&](auto& items) { items = {uno, otro}; });

    // An unknown id gets the same ok as a known one, but nothing is written to the history.
    EXPECT_EQ(pedir("/api/pendientes/no_existe/cancelar").cuerpo, Json({{"ok", true}}));
    EXPECT_TRUE(historial().empty());

    // The second round repeats a cancellation already made: the page gets ok again, and the
    // history below must still have a single entry.
    for (int vez = 0; vez < 2; ++vez)
        EXPECT_EQ(pedir("/api/pendientes/" + uno->id + "/cancelar").cuerpo, Json({{"ok", true}}));
    // The marks are read inside con, the same way the list was filled, because the routes work on
    // these items from the server's side.
    PENDIENTES.con([&](auto&) {
        EXPECT_EQ(uno->cancelado, true);
        // cancelado may have no value yet; that counts as not cancelled.
        EXPECT_FALSE(otro->cancelado.value_or(false));
    });
    Json h = historial();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["tipo"], "Locución");
    EXPECT_EQ(h[0]["texto"], "Buenos días");
    EXPECT_EQ(h[0]["modo"], "");
    EXPECT_EQ(h[0]["ok"], false);
    EXPECT_EQ(h[0]["error"], "Cancelado antes de salir al aire");
}

TEST_F(Estudio, el_microfono_se_abre_en_radioboss_y_queda_anotado) {
    RadioBossSimulado rb;
    ajustes(rb.conf());
    auto r = pedir("/api/rb/mic", {{"on", true}});
    EXPECT_EQ(r.cuerpo, Json({{"ok", true}, {"mic", true}}));
    EXPECT_TRUE(rb.microfono());
    // The route updates SONANDO itself, so the state is right as soon as the reply arrives.
    EXPECT_EQ(SONANDO.copia().mic, true);
    EXPECT_EQ(pedir("/api/rb/mic", {{"on", false}}).cuerpo, Json({{"ok", true}, {"mic", false}}));
    EXPECT_FALSE(rb.microfono());
    EXPECT_EQ(SONANDO.copia().mic, false);
    Json h = historial();
    ASSERT_EQ(h.size(), 2u);
    // Newest first: the closing is at index 0 although it was asked for last.
    EXPECT_EQ(h[0]["texto"], "Micrófono de RadioBoss cerrado");
    EXPECT_EQ(h[1]["texto"], "Micrófono de RadioBoss abierto");
    for (auto& e : h) {
        EXPECT_EQ(e["tipo"], "Micrófono");
        EXPECT_EQ(e["modo"], "");
        EXPECT_EQ(e["ok"], true);
    }

    // RadioBoss silent: its message, and neither the state nor the history changes.
    rb.rechazar();
    r = pedir("/api/rb/mic", {{"on", true}});
    EXPECT_EQ(r.estado, 400);
    EXPECT_TRUE(r.cuerpo["detail"].get<std::string>().starts_with("No responde RadioBoss en"));
    // A request to open that fails must leave the last confirmed state, closed.
    EXPECT_EQ(SONANDO.copia().mic, false);
    EXPECT_EQ(historial().size(), 2u);

    ajustes({{"programa", "zararadio"}});
    // The simulator answers again before the count is taken. An unchanged count then shows that
    // the route refused because of the program setting, without contacting RadioBoss.
    rb.reanudar();
    size_t antes = rb.pedidos().size();
    EXPECT_EQ(pedir("/api/rb/mic", {{"on", true}}).cuerpo,
              detalle("Con ZaraRadio usa el micrófono del propio programa."));
    EXPECT_EQ(rb.pedidos().size(), antes);
}

TEST_F(Estudio, la_prueba_de_radioboss_mira_si_contesta_xml) {
    RadioBossSimulado rb;
    ajustes(rb.conf());
    EXPECT_EQ(pedir("/api/rb/probar").cuerpo, Json({{"ok", true}}));
    // Replaces the simulator's answer with plain text: the connection works, but the content is
    // not XML. That gives ok false with a normal reply, not an error.
    rb.interceptar([](const PedidoRadioBoss&) -> std::optional<RespuestaFalsa> {
        return RespuestaFalsa::texto("OK");
    });
    EXPECT_EQ(pedir("/api/rb/probar").cuerpo, Json({{"ok", false}}));
    ajustes(rb.conf_con_clave("equivocada"));
    // An empty function removes the interception, so the simulator checks the password itself. A
    // rejected password is an error with RadioBoss's own words, unlike the ok false above.
    rb.interceptar({});
    auto r = pedir("/api/rb/probar");
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(r.cuerpo, detalle("RadioBoss respondió: E001: Wrong password"));
}

TEST_F(Estudio, la_prueba_del_archivo_de_la_cancion_lee_su_linea) {
    fs::path archivo = s.almacen().raiz() / "sonando.txt";
    // The blank first line, the surrounding spaces and the CRLF ending must not reach the result.
    // The line is then split at " - " into artist and title.
    escribir(archivo, "\n  Soda Stereo - De música ligera \r\n");
    ajustes({{"programa", "jazler"}, {"np_archivo", texto_de_ruta(archivo)}});
    auto r = pedir("/api/local/probar");
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(r.cuerpo["linea"], "Soda Stereo - De música ligera");
    EXPECT_EQ(r.cuerpo["pista"]["artista"], "Soda Stereo");
    EXPECT_EQ(r.cuerpo["pista"]["titulo"], "De música ligera");

    // With the file gone, the message has to name the configured path, so that the user can find
    // the wrong setting.
    fs::remove(archivo);
    r = pedir("/api/local/probar");
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(r.cuerpo, detalle("No encuentro el archivo " + texto_de_ruta(archivo) +
                                ". Revisa la ruta en Ajustes."));
}

// A mixer of the test: sessions whose volume changes are kept with the virtual time.
struct SesionDePrueba : plataforma::SesionAudio {
    // A session starts at full volume, 1.0, with no recorded changes.
    SesionDePrueba(std::string n, int p) : nombre(std::move(n)), id(p) {}
    const std::string& proceso() const override { return nombre; }
    int pid() const override { return id; }
    std::optional<double> volumen() override {
        std::lock_guard l(m);
        return vol;
    }
    // Sets the volume and records the change under one lock, so a reader does not see a new volume
    // without its entry in cambios.
    bool fijar_volumen(double v) override {
        std::lock_guard l(m);
        vol = v;
        cambios.emplace_back(ahora(), v);
        return true;
    }
    std::mutex m;  // guards vol and cambios: the request thread sets, the test reads
    std::string nombre;
    int id;
    double vol = 1.0;
    // Moment and volume of each change, in the order they were made; the ducking test rebuilds the
    // ramps from it.
    std::vector<std::pair<double, double>> cambios;
};

// A thin view of the fixture's sessions. It keeps references to the list and the failure flag, so
// both must outlive it, and the pointers it hands out stay owned by the fixture.
struct MezcladorDePrueba : plataforma::Mezclador {
    explicit MezcladorDePrueba(std::vector<std::shared_ptr<SesionDePrueba>>& s,
                               std::atomic<bool>& falla)
        : todas(s), falla_(falla) {}
    std::vector<plataforma::SesionAudio*> sesiones() override {
        // The flag is read on each call, so a test can make the mixer fail after it has been
        // created.
        if (falla_) throw plataforma::FalloAudio("servicio de audio detenido");
        std::vector<plataforma::SesionAudio*> r;
        for (auto& x : todas) r.push_back(x.get());
        return r;
    }
    std::vector<std::shared_ptr<SesionDePrueba>>& todas;
    std::atomic<bool>& falla_;
};

class Mezcla : public Estudio {
  protected:
    // The factory captures this and uses sesiones and falla, which are declared before aten: they
    // exist before it is built and are destroyed after it. Keep that order when adding members.
    Mezcla() : aten([this] { return std::make_unique<MezcladorDePrueba>(sesiones, falla); }) {
        usar_atenuador_de_rutas(&aten);
    }
    // Runs before the members are destroyed, so the routes let go of aten while it still exists.
    // The server belongs to the base class and outlives it.
    ~Mezcla() override { usar_atenuador_de_rutas(nullptr); }
    // Chosen for the listing: a repeated name, a session without a name and one that starts with a
    // capital. Indexes 0 and 1 are used by the ducking test.
    std::vector<std::shared_ptr<SesionDePrueba>> sesiones = {
        std::make_shared<SesionDePrueba>("zararadio.exe", 100),
        std::make_shared<SesionDePrueba>("chrome.exe", 101),
        std::make_shared<SesionDePrueba>("chrome.exe", 102),
        std::make_shared<SesionDePrueba>("", 103),
        std::make_shared<SesionDePrueba>("Audiodg.exe", 104),
    };
    std::atomic<bool> falla{false};
    Atenuador aten;
};

TEST_F(Mezcla, las_sesiones_salen_ordenadas_y_una_vez) {
    // Five sessions give three names: the two chrome.exe are joined and the unnamed one is left
    // out.
    EXPECT_EQ(pedir("/api/local/sesiones").cuerpo,
              Json({{"sesiones", {"Audiodg.exe", "chrome.exe", "zararadio.exe"}}}));
    falla = true;
    auto r = pedir("/api/local/sesiones");
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(r.cuerpo, detalle(std::string(plataforma::PREFIJO_FALLO_MEZCLADOR) +
                                "servicio de audio detenido"));
}

TEST_F(Mezcla, la_prueba_de_atenuar_baja_tres_segundos_y_devuelve_el_volumen) {
    TiempoDePrueba t;
    ajustes({{"programa", "zararadio"}, {"duck_nivel", 40}});
    const double inicio = ahora();
    // The route does not answer until the whole test of the volume is over, and that time is
    // virtual, so it runs on another thread while this one moves the clock. launch::async is
    // required: a deferred task would not start, and the loop below would not end.
    auto respuesta = std::async(std::launch::async, [&] { return pedir("/api/local/atenuar"); });
    while (respuesta.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        if (t.reloj.esperar_dormidos(1, 0.05)) t.reloj.avanzar_al_proximo();
    EXPECT_EQ(respuesta.get().cuerpo, Json({{"ok", true}}));

    // By the time the page gets its reply, no ducking is left in force.
    EXPECT_EQ(aten.activos_en_vigor(), 0);
    // Copied out: the ducker takes its lock before a session's, so the test never holds both.
    std::vector<std::pair<double, double>> cambios, otros;
    double final = 0;
    {
        std::lock_guard l(sesiones[0]->m);
        cambios = sesiones[0]->cambios;
        final = sesiones[0]->vol;
    }
    {
        std::lock_guard l(sesiones[1]->m);
        otros = sesiones[1]->cambios;
    }
    ASSERT_FALSE(cambios.empty());
    // Exactly the starting volume, with no tolerance: the ramp up has to end on the original value
    // and not near it.
    EXPECT_EQ(final, 1.0);
    // Lowered to 40 % in the first ramp, held for 3 s, raised back after.
    double bajo_hasta = 0, subida = 0;
    // Zero means not seen yet in both variables. bajo_hasta follows the last change at 0.4 before
    // the rise, and subida is the first change above 0.4 after that level was reached; the steps
    // of the way down are above 0.4 too, but bajo_hasta is still 0 then. If there were no rise,
    // the difference checked below would be negative and fail.
    for (auto& [cuando, v] : cambios) {
        if (std::abs(v - 0.4) < 1e-9 && subida == 0) bajo_hasta = cuando;
        if (v > 0.4 + 1e-9 && bajo_hasta > 0 && subida == 0) subida = cuando;
    }
    EXPECT_LT(bajo_hasta - inicio, 0.5);
    EXPECT_GE(subida - bajo_hasta, 3.0);
    // chrome.exe is also in the mixer but is not the configured program, so its volume must not be
    // touched.
    EXPECT_TRUE(otros.empty());
}

TEST_F(Estudio, abrir_la_carpeta_de_datos) {
    fs::path abierta;
    bool puede = true;
    // Stands in for the system's folder opener, so no window appears during the tests. It captures
    // local variables by reference and has to be removed before the test ends.
    usar_abrir_carpeta([&](const fs::path& p) {
        abierta = p;
        return puede;
    });
    EXPECT_EQ(pedir("/api/carpeta").cuerpo, Json({{"ok", true}}));
    EXPECT_EQ(abierta, APP_DIR);
    puede = false;
    auto r = pedir("/api/carpeta");
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(r.cuerpo,
              detalle("No se pudo abrir la carpeta de datos (" + texto_de_ruta(APP_DIR) + ")."));
    usar_abrir_carpeta({});
}

TEST_F(Estudio, salir_contesta_y_medio_segundo_despues_termina) {
    TiempoDePrueba t;
    std::atomic<int> estado{-1};
    // Replaces the real exit, which would end the test program. The value -1 means not called yet,
    // and it is atomic because the call comes from another thread.
    usar_salir([&](int e) { estado = e; });
    EXPECT_EQ(pedir("/api/salir").cuerpo, Json({{"ok", true}}));
    // Waits until the delayed exit is asleep on the virtual clock, so that the half second is
    // counted from a known moment.
    ASSERT_TRUE(t.reloj.esperar_dormidos(1));
    t.reloj.avanzar(0.49);
    // A real pause, to give an exit that came too early the chance to show itself before the
    // check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(estado, -1);
    // 0.49 + 0.01 completes the half second. The thread then wakes in real time, so the result is
    // polled; 0 is the exit code of a normal end.
    t.reloj.avanzar(0.01);
    EXPECT_TRUE(esperar_que([&] { return estado == 0; }));
    // Removes the replacement while estado, which it captures by reference, still exists.
    usar_salir({});
}

}  // namespace
}  // namespace ondivox::pruebas
