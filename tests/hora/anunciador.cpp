// The time announcer in virtual time: whole days of the loop's passes, every 0.2 s of clock,
// with the real voicing against the fake service and every firing recorded.
#include "hora/anunciador.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "hora/texto_hora.h"
#include "onair/despacho.h"
#include "platform/sistema.h"
#include "schedule/horas.h"
#include "service/voz.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/hora_estacion.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/sanitizadores.h"
#include "tests/fakes/servicio_falso.h"

namespace ondivox::pruebas {
namespace {

struct Disparo {
    double t;  // clock at the firing
    std::string texto, archivo, modo;
};

class AnunciadorHora : public ::testing::Test {
  protected:
    explicit AnunciadorHora(double inicio = 1'750'000'000.0) : tiempo(inicio) {
        // Windows builds carry their zone database beside the build's programs.
        auto propia = carpeta_binarios() / "zoneinfo";
        if (std::filesystem::is_directory(propia))
            plataforma::fijar_variable("ONDIVOX_ZONAS_DIR", texto_de_ruta(propia));
        // A station zone without summer time: whole days of passes are cheap on every
        // system (Windows' own local offset is a registry read, slow under Wine).
        Json c = sim.conf();
        c["ciudad"] = "Guayaquil";
        c["zona_cache"] = {{"clave", "guayaquil|EC"}, {"zona", "America/Guayaquil"}};
        guardar_cfg(c);
        actualizar_reloj();
    }
    ~AnunciadorHora() override { plataforma::borrar_variable("ONDIVOX_ZONAS_DIR"); }

    // The settings with `hora` laid over its defaults, saved, and read back as a pass reads them.
    Json poner_hora(const Json& hora, const Json& arriba = Json::object()) {
        cambiar_cfg([&](Json& c) {
            c["hora"]["activo"] = true;
            for (auto it = hora.begin(); it != hora.end(); ++it) c["hora"][it.key()] = it.value();
            for (auto it = arriba.begin(); it != arriba.end(); ++it) c[it.key()] = it.value();
        });
        return cfg();
    }

    // Runs the loop's passes until the clock reaches `hasta`, sleeping what each pass asks.
    // With `al_aire_real` each firing goes through the dispatcher to the simulated RadioBoss.
    std::vector<Disparo> recorrer(const Json& conf, double hasta,
                                  const PrepararHora& preparar = generar_hora,
                                  bool al_aire_real = false) {
        std::vector<Disparo> r;
        auto emitir = [&](const Json& c, const std::string& archivo, const std::string& modo,
                          const std::string& texto, const Json& nivel) {
            r.push_back({ahora(), texto, archivo, modo});
            if (al_aire_real) al_aire(c, archivo, modo, tipos::HORA_EXACTA, texto, nivel);
        };
        while (ahora() < hasta) tiempo.reloj.avanzar(paso_hora(conf, preparar, emitir));
        if (al_aire_real) {
            // What RadioBoss was asked to play, and when, is what the loop fired.
            auto disparos = sim.disparos();
            EXPECT_EQ(disparos.size(), r.size());
            for (size_t i = 0; i < std::min(disparos.size(), r.size()); ++i) {
                EXPECT_EQ(disparos[i].archivo, r[i].archivo);
                EXPECT_NEAR(disparos[i].t, r[i].t, 0.0011);
            }
        }
        return r;
    }

    Json historial() { return leer_json("historial", Json::array()); }

    EstadoLimpio limpio;
    AlmacenDePrueba almacen;
    ServicioFalso servicio;
    TiempoDePrueba tiempo;
    RadioBossSimulado sim;
};

// What a firing said, as hour and minute (the texts are the bare base sentences here).
std::string dicho(const Disparo& d) {
    for (int h = 0; h < 24; ++h)
        for (int m = 0; m < 60; ++m)
            if (d.texto == frase_base(h, m) + ".") return texto_de_hora(h * 3600 + m * 60, false);
    return "? " + d.texto;
}

// A pass every 0.2 s of the clock costs several times more under sanitizers: there the walk
// goes from before the held hour to after it, elsewhere from the eve's last minute on a whole day.
constexpr int DESDE = BAJO_SANITIZADORES ? 11 * 3600 + 44 * 60 : -60;
constexpr int HASTA = BAJO_SANITIZADORES ? 13 * 3600 + 16 * 60 : 86400 - 60;

TEST_F(AnunciadorHora, un_dia_entero_cada_turno_una_vez_a_su_segundo_y_los_retenidos_callan) {
    ir_a_la_hora(tiempo.reloj, (DESDE + 86400) % 86400 / 3600, (DESDE + 86400) % 3600 / 60);
    double inicio = ahora();
    Json conf = poner_hora({{"cada_seg", 900},
                            {"modo", ""},
                            {"nivel_musica", 40},
                            {"pausas", Json::array({{{"desde", "12:00"}, {"hasta", "13:00"}}})}});
    auto disparos = recorrer(conf, inicio + (HASTA - DESDE), generar_hora, true);

    std::vector<std::string> esperados;
    for (int s = 0; s < 86400; s += 900)
        if (s > DESDE && s < HASTA && (s < 12 * 3600 || s >= 13 * 3600))
            esperados.push_back(texto_de_hora(s, false));
    std::vector<std::string> vistos;
    for (auto& d : disparos) {
        vistos.push_back(dicho(d));
        // Fired before its slot by at most 0.3 s: the slot is a whole quarter of an hour.
        double slot = std::ceil(momento_de(d.t).t / 900) * 900;
        double antes = slot - momento_de(d.t).t;
        EXPECT_GT(antes, 0) << vistos.back();
        EXPECT_LE(antes, 0.3 + 1e-6) << vistos.back();
        EXPECT_EQ(d.modo, "ahora_encima");
    }
    EXPECT_EQ(vistos, esperados);
    // Above the music at the configured level, and in the history as it went.
    ASSERT_FALSE(sim.disparos().empty());
    EXPECT_EQ(sim.disparos()[0].nivel, 40);
    EXPECT_FALSE(sim.disparos()[0].pausar);
    Json h = historial();
    ASSERT_EQ(h.size(), esperados.size());
    EXPECT_EQ(h[0]["tipo"], "Hora exacta");
    EXPECT_EQ(h[0]["ok"], true);
    // Each slot voiced once, and the held ones never.
    EXPECT_EQ(servicio.cuantas("/api/tts"), esperados.size());
    EXPECT_EQ(HORA.copia().proxima, texto_de_hora((HASTA / 900 + 1) * 900 % 86400, false));
}

// Europe/Madrid: 2026-03-29 the clock jumps from 02:00 to 03:00; 2026-10-25 it goes back
// from 03:00 to 02:00. Each day of a change whole; under sanitizers, from 00:59 to an hour past
// the change.
const std::vector<std::tuple<double, double, int>> CAMBIOS =
    BAJO_SANITIZADORES
        ? std::vector{// From 00:59 CET to 04:59 CEST: 01:00, 03:00 and 04:00.
                      std::make_tuple(Momento::de(2026, 3, 28, 23, 59).t,
                                      Momento::de(2026, 3, 29, 2, 59).t, 3),
                      // From 00:59 CEST to 03:59 CET: 01:00, 02:00 twice and 03:00.
                      std::make_tuple(Momento::de(2026, 10, 24, 22, 59).t,
                                      Momento::de(2026, 10, 25, 2, 59).t, 4)}
        : std::vector{// From 23:59 CET of the eve to 23:59 CEST of the day: 23 hours.
                      std::make_tuple(Momento::de(2026, 3, 28, 22, 59).t,
                                      Momento::de(2026, 3, 29, 21, 59).t, 23),
                      // From 23:59 CEST of the eve to 23:59 CET of the day: 25 hours.
                      std::make_tuple(Momento::de(2026, 10, 24, 21, 59).t,
                                      Momento::de(2026, 10, 25, 22, 59).t, 25)};

class CambioDeHora : public AnunciadorHora,
                     public ::testing::WithParamInterface<std::tuple<double, double, int>> {
  protected:
    CambioDeHora() : AnunciadorHora(std::get<0>(GetParam())) {}
};

TEST_P(CambioDeHora, cada_hora_del_reloj_de_la_emisora_se_dice_en_su_instante) {
    auto [fin, horas] = std::make_pair(std::get<1>(GetParam()), std::get<2>(GetParam()));
    Json conf = poner_hora({{"cada_seg", 3600}},
                           {{"ciudad", "Madrid"},
                            {"pais", "ES"},
                            {"zona_cache", {{"clave", "madrid|ES"}, {"zona", "Europe/Madrid"}}}});
    actualizar_reloj();
    if (nombre_zona() != "Europe/Madrid") GTEST_SKIP() << "sin base de zonas horarias";
    auto disparos = recorrer(conf, fin, generar_hora, true);

    // Every firing 0..0.3 s before a whole hour of the real clock, one hour after the one
    // before, saying the hour the station clock shows at that instant.
    ASSERT_EQ(disparos.size(), static_cast<size_t>(horas));
    std::vector<std::string> vistos;
    for (size_t i = 0; i < disparos.size(); ++i) {
        double hora_real = std::ceil(disparos[i].t / 3600) * 3600;
        EXPECT_GT(hora_real - disparos[i].t, 0);
        EXPECT_LE(hora_real - disparos[i].t, 0.3 + 1e-6);
        if (i > 0) {
            EXPECT_NEAR(disparos[i].t - disparos[i - 1].t, 3600, 0.21);
        }
        EXPECT_EQ(dicho(disparos[i]), momento_de(hora_real).hhmm());
        vistos.push_back(dicho(disparos[i]));
    }
    std::multiset<std::string> veces(vistos.begin(), vistos.end());
    if (std::get<0>(GetParam()) == std::get<0>(CAMBIOS[0])) {
        EXPECT_EQ(veces.count("02:00"), 0u);  // the hour that does not exist
        EXPECT_EQ(veces.count("03:00"), 1u);
    } else {
        EXPECT_EQ(veces.count("02:00"), 2u);  // the hour that happens twice
        EXPECT_EQ(veces.count("03:00"), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Madrid, CambioDeHora, ::testing::ValuesIn(CAMBIOS), [](const auto& caso) {
    return caso.index == 0 ? "adelanto_de_marzo" : "atraso_de_octubre";
});

TEST_F(AnunciadorHora, el_proximo_turno_sigue_al_intervalo_y_salta_los_retenidos) {
    const Json excluir = {{"activo", true}, {"desde", 58}, {"hasta", 5}};
    struct {
        int hh, mm, ss;
        Json hora, arriba;
        std::string proxima;
    } casos[] = {
        {8, 7, 0, {{"cada_seg", 900}}, {}, "08:15"},
        {8, 0, 10, {{"cada_seg", 90}}, {}, "08:01:30"},
        {8, 0, 10, {{"cada_seg", 30}}, {}, "08:01"},  // at least a minute
        {8, 0, 10, {{"cada_seg", nullptr}, {"cada", 20}}, {}, "08:20"},
        {8, 50, 0, {{"cada_seg", 900}}, {{"excluir_hora", excluir}}, "09:15"},
        {11,
         30,
         0,
         {{"cada_seg", 3600}, {"pausas", Json::array({{{"desde", "12:00"}, {"hasta", "13:00"}}})}},
         {},
         "13:00"},
    };
    for (auto& c : casos) {
        ir_a_la_hora(tiempo.reloj, c.hh, c.mm, c.ss);
        Json conf = poner_hora(c.hora, c.arriba.is_null() ? Json::object() : c.arriba);
        // Far from its slot, a pass neither voices nor fires anything.
        EXPECT_EQ(recorrer(conf, ahora() + 1).size(), 0u);
        EXPECT_EQ(HORA.copia().proxima, c.proxima) << c.hh << ":" << c.mm;
        cambiar_cfg([](Json& c) { c["excluir_hora"]["activo"] = false; });
    }
    EXPECT_EQ(servicio.cuantas("/api/tts"), 0u);

    // Every hourly slot held: 2000 are tested, and the one after them is taken untested.
    ir_a_la_hora(tiempo.reloj, 10, 0);
    Json conf = poner_hora({{"cada_seg", 3600}}, {{"excluir_hora", excluir}});
    CitaHora cita = cita_libre(conf, ahora());
    EXPECT_NEAR(cita.instante - ahora(), 2001 * 3600.0, 1);

    // Switched off, nothing is shown.
    cambiar_cfg([](Json& c) { c["hora"]["activo"] = false; });
    recorrer(cfg(), ahora() + 1);
    EXPECT_EQ(HORA.copia().proxima, std::nullopt);
}

TEST_F(AnunciadorHora, una_preparacion_fallida_deja_su_turno_callado_y_el_siguiente_suena) {
    ir_a_la_hora(tiempo.reloj, 7, 59);
    Json conf = poner_hora({{"cada_seg", 3600}, {"modo", "entre"}});
    servicio.encolar("/api/tts", ServicioFalso::fallo(500, "Sin crédito de voz."));
    auto disparos = recorrer(conf, ahora() + 3600 + 120);

    ASSERT_EQ(disparos.size(), 1u);
    EXPECT_EQ(dicho(disparos[0]), "09:00");
    EXPECT_EQ(disparos[0].modo, "entre");         // a waiting mode is passed on as it is
    EXPECT_EQ(servicio.cuantas("/api/tts"), 2u);  // the failed slot is not tried again
    Json h = historial();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["tipo"], "Hora exacta");
    EXPECT_EQ(h[0]["texto"], "08:00");
    EXPECT_EQ(h[0]["ok"], false);
    EXPECT_EQ(h[0]["error"], "Sin crédito de voz.");
}

TEST_F(AnunciadorHora, lo_que_no_esta_listo_a_su_hora_no_sale_nunca_tarde) {
    ir_a_la_hora(tiempo.reloj, 7, 59);
    Json conf = poner_hora({{"cada_seg", 3600}});
    int llamadas = 0;
    // The first voicing takes 26 s of the 25 s of lead; the second is quick.
    auto lenta = [&](const Momento& dt) {
        if (++llamadas == 1) tiempo.reloj.avanzar(26);
        return std::make_pair(frase_base(dt.hora(), dt.minuto()) + ".", std::string("x.mp3"));
    };
    auto disparos = recorrer(conf, ahora() + 3600 + 120, lenta);
    ASSERT_EQ(disparos.size(), 1u);
    EXPECT_EQ(dicho(disparos[0]), "09:00");
    EXPECT_EQ(llamadas, 2);
}

TEST_F(AnunciadorHora, ajustes_guardados_mientras_se_prepara_rehacen_el_anuncio) {
    ir_a_la_hora(tiempo.reloj, 7, 59);
    Json conf = poner_hora({{"cada_seg", 3600}});
    int llamadas = 0;
    auto preparar = [&](const Momento&) {
        // The settings route saves a `hora` record while the first one is being voiced.
        if (++llamadas == 1) vaciar_listo_hora();
        return std::make_pair(std::string("t") + std::to_string(llamadas) + ".",
                              std::string("v") + std::to_string(llamadas) + ".mp3");
    };
    auto disparos = recorrer(conf, ahora() + 120, preparar);
    ASSERT_EQ(disparos.size(), 1u);
    EXPECT_EQ(disparos[0].archivo, "v2.mp3");
    EXPECT_EQ(llamadas, 2);
}

TEST_F(AnunciadorHora, la_voz_del_turno_habla_pero_la_ganancia_es_la_de_la_hora) {
    guardar_json(
        "personas",
        Json::array(
            {{{"id", "aaaaaaaaaa"},
              {"nombre", "Ana"},
              {"voz_id", "voz-ana"},
              {"intencion", "alegre"},
              {"ganancia", 7}},
             {{"id", "bbbbbbbbbb"}, {"nombre", "Beto"}, {"voz_id", nullptr}, {"ganancia", 9}}}));
    Json turnos = {
        {"activo", true},
        {"lista",
         Json::array({{{"persona_id", "aaaaaaaaaa"}, {"desde", "00:00"}, {"hasta", "23:59"}}})}};
    struct {
        Json hora;
        std::string voz, texto_enviado, locutor;
    } casos[] = {
        // The shift's persona: its voice and hint, the announcer's gain.
        {{{"usar_turno", true}, {"persona_id", "bbbbbbbbbb"}, {"ganancia", 2}},
         "voz-ana",
         "[alegre] Son las ocho horas quince minutos.",
         "Ana"},
        // Its own persona without a voice: the announcer's voice and hint.
        {{{"usar_turno", false},
          {"persona_id", "bbbbbbbbbb"},
          {"voz_id", "voz-hora"},
          {"intencion", "serio"},
          {"ganancia", 2}},
         "voz-hora",
         "[serio] Son las ocho horas quince minutos.",
         "Beto"},
    };
    for (auto& c : casos) {
        poner_hora(c.hora, {{"turnos", turnos}, {"emisora", "Radio Sol"}});
        cambiar_cfg([](Json& x) { x["hora"]["emisora"] = false; });
        auto [texto, archivo] = generar_hora(Momento::de(2026, 5, 4, 8, 15, 12));
        EXPECT_EQ(texto, "Son las ocho horas quince minutos.");
        Json enviado = servicio.cuerpos("/api/tts").back();
        EXPECT_EQ(enviado["voz_id"], c.voz);
        EXPECT_EQ(enviado["texto"], c.texto_enviado);
        EXPECT_EQ(enviado["ganancia"], 2.0);
        EXPECT_EQ(enviado["compacto"], true);
        EXPECT_EQ(locutor_de(archivo), c.locutor);
        EXPECT_EQ(ruta_de_texto(archivo).parent_path(), DIRS.at("audios"));
    }
}

}  // namespace
}  // namespace ondivox::pruebas
