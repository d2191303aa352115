// The section buttons of the page over real HTTP: the engine's routes on a loopback server,
// the fake voice service and the simulated RadioBoss behind them.
#include "sections/rutas_prog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <utility>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "sections/emision.h"
#include "sections/estado_prog.h"
#include "tests/api/servidor_en_marcha.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/servicio_falso.h"
#include "tests/fakes/voz_mp3.h"

namespace ondivox::pruebas {
namespace {

class RutasProg : public ::testing::Test {
  protected:
    RutasProg() {
        guardar_cfg(rb.conf());
        servicio.redactar("Hoy no llueve en Quito.");
    }
    RespuestaCruda pedir(const std::string& ruta, const Json& cuerpo = nullptr,
                         const std::string& metodo = "POST") {
        std::string bytes = cuerpo.is_null() ? "" : texto_json(cuerpo);
        return crudo(s.puerto(), peticion(s.puerto(), metodo, ruta, true,
                                          {{"Content-Type", "application/json"}}, bytes));
    }
    static Json json(const RespuestaCruda& r) { return analizar_json(r.cuerpo).value_or(nullptr); }
    static Json historial() { return leer_json("historial", Json::array()); }

    EstadoLimpio limpio;
    ServidorEnMarcha s;
    ServicioFalso servicio;
    RadioBossSimulado rb;
};

TEST_F(RutasProg, lo_que_no_se_puede_preparar_se_dice_con_su_nombre) {
    servicio.encolar("/api/redactar", ServicioFalso::fallo(503, "Servicio en mantenimiento."));
    servicio.encolar("/api/redactar", ServicioFalso::sin_datos("no hay partidos hoy"));
    struct {
        std::string ruta;
        std::string detalle;
    } casos[] = {
        {"/api/prog/hora/probar", "Sección desconocida"},
        {"/api/prog/tema/aire", "Sección desconocida"},  // only the announcer says it
        {"/api/prog/avisos/probar", "Aviso de la comunidad: no hay avisos vigentes."},
        {"/api/prog/cumple_oyentes/aire",
         "Cumpleaños de oyentes: hoy no cumple años ningún oyente de la lista."},
        {"/api/prog/lluvia/probar", "Servicio en mantenimiento."},
        {"/api/prog/futbol/aire", "Fútbol: no hay partidos hoy"},
    };
    for (auto& c : casos) {
        auto r = pedir(c.ruta);
        EXPECT_EQ(r.estado, 400) << c.ruta << " " << r.cuerpo;
        EXPECT_EQ(json(r), (Json{{"detail", c.detalle}})) << c.ruta;
    }
    EXPECT_TRUE(rb.disparos().empty());
    EXPECT_EQ(historial(), Json::array());
    EXPECT_TRUE(PROG.copia().trabajando.empty());
}

TEST_F(RutasProg, la_prueba_usa_los_ajustes_del_cuerpo_sin_guardarlos_y_no_sale) {
    cambiar_cfg([](Json& c) {
        c["programacion"]["lluvia"] = {{"activo", true}, {"umbral", 10}, {"modo", "ahora_encima"}};
    });
    Json antes = cfg();
    auto r = pedir("/api/prog/lluvia/probar", {{"umbral", 40}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    Json v = json(r);
    EXPECT_EQ(v["texto"], "Hoy no llueve en Quito.");
    EXPECT_EQ(servicio.cuerpos("/api/redactar").back()["umbral"], 40);
    EXPECT_EQ(cfg(), antes);
    EXPECT_TRUE(rb.pedidos().empty());
    EXPECT_EQ(historial(), Json::array());
    // The page listens to it where the reply says.
    auto audio = crudo(s.puerto(), peticion(s.puerto(), "GET", texto(v["url"]), false));
    EXPECT_EQ(audio.estado, 200);
    EXPECT_EQ(audio.cuerpo, voz_mp3());
    EXPECT_EQ(texto(v["url"]).rfind("/media/audios/", 0), 0u);
}

TEST_F(RutasProg, al_aire_a_mano_sin_prueba_de_bloqueo) {
    cambiar_cfg([](Json& c) {
        // A window that holds the whole day: by hand it does not count.
        c["programacion"]["frase"] = {
            {"modo", "ahora_encima"},
            {"pausas", Json::array({{{"desde", "00:00"}, {"hasta", "23:59"}}})}};
    });
    auto r = pedir("/api/prog/frase/aire", {{"nivel_musica", 20}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    ASSERT_EQ(rb.disparos().size(), 1u);
    EXPECT_EQ(rb.disparos()[0].nivel, 20);
    Json h = historial();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["tipo"], "Programación (manual)");
    EXPECT_EQ(h[0]["texto"], "[Frase del día] Hoy no llueve en Quito.");
    // The route neither queues nor restarts the announcer's interval.
    EXPECT_EQ(AUTO.copia().ultima, 0);
    EXPECT_EQ(PROG.copia().cola, 0);
}

TEST_F(RutasProg, una_segunda_prueba_de_la_misma_seccion_mientras_se_prepara) {
    // The first writing is held until the checks below are made (a fixed delay could end
    // first on a busy machine); every later one answers at once.
    std::promise<void> soltar;
    std::shared_future<void> suelta = soltar.get_future().share();
    auto redacciones = std::make_shared<std::atomic<int>>(0);
    servicio.en("/api/redactar", [suelta, redacciones](const PeticionRecibida&) {
        if ((*redacciones)++ == 0) suelta.wait_for(std::chrono::seconds(60));
        return ServicioFalso::redactado("Lenta.");
    });
    auto primera = std::async(std::launch::async, [&] { return pedir("/api/prog/frase/probar"); });
    // Released on every way out, before `primera` waits for its request.
    struct Soltar {
        std::promise<void>& p;
        bool hecho = false;
        void operator()() {
            if (!std::exchange(hecho, true)) p.set_value();
        }
        ~Soltar() { (*this)(); }
    } liberar{soltar};
    ASSERT_TRUE(servicio.esperar("/api/redactar", 1));
    // The scheduler's preparation of the same section, ending first, leaves the claim alone.
    emitir_segmento("frase", Json::object(), cfg(), true, false);
    auto r = pedir("/api/prog/frase/probar");
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(json(r),
              (Json{{"detail", "Esa sección ya se está preparando. Espera unos segundos."}}));
    // Another section is free meanwhile.
    EXPECT_EQ(pedir("/api/prog/horoscopo/probar").estado, 200);
    liberar();
    EXPECT_EQ(primera.get().estado, 200);
    EXPECT_EQ(pedir("/api/prog/frase/probar").estado, 200);
}

}  // namespace
}  // namespace ondivox::pruebas
