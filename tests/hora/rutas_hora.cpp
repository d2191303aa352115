// The time announcer as the engine runs it: its loop thread on the virtual clock with the
// dispatcher and the simulated RadioBoss, and the page's two time routes over HTTP.
#include "hora/rutas_hora.h"

#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "hora/anunciador.h"
#include "tests/api/servidor_en_marcha.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/hora_estacion.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/servicio_falso.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

// Members are built in this order and destroyed in reverse, so the clean state and the virtual
// clock exist before the server and outlive it.
class HoraEnMarcha : public ::testing::Test {
  protected:
    HoraEnMarcha() {
        Json c = sim.conf();
        // With the station name left out, an announcement is the bare base sentence, which the
        // tests can compare exactly.
        c["hora"]["emisora"] = false;
        guardar_cfg(c);
    }
    RespuestaCruda pedir(const std::string& ruta) {
        return crudo(s.puerto(), peticion(s.puerto(), "POST", ruta));
    }
    // A body that does not parse becomes a JSON null, so the test fails at its expectations on the
    // fields and not here.
    static Json json(const RespuestaCruda& r) { return analizar_json(r.cuerpo).value_or(nullptr); }

    EstadoLimpio limpio;
    TiempoDePrueba tiempo;
    ServidorEnMarcha s;
    ServicioFalso servicio;
    RadioBossSimulado sim;
};

// From 07:59:10 to 08:02:10 there are three slots. The pause covers 08:01 but not its own end, so
// 08:00 and 08:02 sound.
TEST_F(HoraEnMarcha, el_bucle_dice_cada_minuto_a_su_segundo_y_calla_el_retenido) {
    ir_a_la_hora(tiempo.reloj, 7, 59, 10);
    cambiar_cfg([](Json& c) {
        c["hora"]["activo"] = true;
        c["hora"]["cada_seg"] = 60;
        c["hora"]["pausas"] = Json::array({{{"desde", "08:01"}, {"hasta", "08:02"}}});
    });
    Momento ocho = now().inicio_del_dia().mas(8 * 3600);
    double fin = ahora() + 3 * 60;
    hilo_hora();
    while (ahora() < fin) {
        // Time may move only once the loop thread sleeps on the virtual clock. Advancing during a
        // pass would shift the instant that pass reads and make the firing times depend on thread
        // scheduling.
        ASSERT_TRUE(tiempo.reloj.esperar_dormidos(1));
        tiempo.reloj.avanzar_al_proximo();
    }
    // The last advance may have woken the loop, so its pass has to finish before the results are
    // read.
    ASSERT_TRUE(tiempo.reloj.esperar_dormidos(1));
    auto disparos = sim.disparos();
    ASSERT_EQ(disparos.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        double slot = ocho.mas(i * 120.0).t;  // 08:00 and 08:02
        double antes = slot - momento_de(disparos[i].t).t;
        EXPECT_GT(antes, 0);
        EXPECT_LE(antes, 0.3 + 1e-3);
    }
    EXPECT_EQ(HORA.copia().proxima, "08:03");
    Json h = leer_json("historial", Json::array());
    ASSERT_EQ(h.size(), 2u);
    // The history holds the newest entry first: 08:02, then 08:00.
    EXPECT_EQ(h[0]["texto"], "Son las ocho horas dos minutos.");
    EXPECT_EQ(h[1]["texto"], "Son las ocho horas en punto.");
}

// Six seconds after 08:14:55 is 08:15:01, hence a quarter past. The configured waiting mode is
// overridden, so the announcement goes out at once and nothing is left in the pending list.
TEST_F(HoraEnMarcha, ahora_dice_la_hora_de_seis_segundos_despues_sin_esperar_a_la_cancion) {
    ir_a_la_hora(tiempo.reloj, 8, 14, 55);
    cambiar_cfg([](Json& c) {
        c["hora"]["modo"] = "entre";
        c["hora"]["nivel_musica"] = 10;
    });
    auto r = pedir("/api/hora/ahora");
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    Json v = json(r);
    EXPECT_EQ(v["texto"], "Son las ocho horas quince minutos.");
    ASSERT_EQ(sim.disparos().size(), 1u);
    EXPECT_EQ(sim.disparos()[0].nivel, 10);
    EXPECT_FALSE(sim.disparos()[0].pausar);  // above the music, not between songs
    fs::path archivo = ruta_de_texto(sim.disparos()[0].archivo);
    EXPECT_EQ(v["url"], "/media/audios/" + texto_de_ruta(archivo.filename()));
    EXPECT_TRUE(PENDIENTES.copia().empty());
    EXPECT_EQ(HORA.copia().proxima, std::nullopt);  // the loop's state is not touched

    // RadioBoss refusing: the page hears why.
    sim.rechazar();
    r = pedir("/api/hora/ahora");
    EXPECT_GE(r.estado, 400);
    EXPECT_TRUE(json(r).contains("detail")) << r.cuerpo;
    sim.reanudar();
}

// 21:20:58 plus six seconds is 21:21:04, so the minute spoken is the next one. The route voices a
// file but neither fires it nor writes history.
TEST_F(HoraEnMarcha, probar_solo_hace_el_archivo_para_escucharlo) {
    ir_a_la_hora(tiempo.reloj, 21, 20, 58);
    auto r = pedir("/api/hora/probar");
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    Json v = json(r);
    EXPECT_EQ(v["texto"], "Son las veintiuna horas veintiún minutos.");
    std::string url = v["url"];
    ASSERT_EQ(url.rfind("/media/audios/", 0), 0u) << url;
    // The prefix checked above is 14 characters long; what follows is the file's name in the audio
    // folder.
    EXPECT_TRUE(fs::is_regular_file(DIRS.at("audios") / ruta_de_texto(url.substr(14))));
    EXPECT_TRUE(sim.disparos().empty());
    EXPECT_EQ(leer_json("historial", Json::array()).size(), 0u);
}

}  // namespace
}  // namespace ondivox::pruebas
