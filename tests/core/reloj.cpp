/*
 * Tests how the program's clock follows the city in the settings. actualizar_reloj() takes the
 * zone from zona_cache when its key matches the city and country, or else asks the geocoding
 * service, here a local fake, and then puts the zone in force for nombre_zona() and now(). A test
 * changes the settings with poner(), calls actualizar_reloj() and looks at the zone, the cache and
 * the number of requests. The zone in force belongs to the whole process, so the fixture resets it
 * when each test ends.
 */
#include "core/reloj.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/historial.h"
#include "core/tiempo.h"
#include "platform/sistema.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/servidor_falso.h"

namespace ondivox {
namespace {

using pruebas::AlmacenDePrueba;
using pruebas::PeticionRecibida;
using pruebas::RespuestaFalsa;
using pruebas::ServidorFalso;

// 2025-06-15 15:00:00 UTC.
const double QUINCE_UTC = Momento::de(2025, 6, 15, 15).t;

Json lugar(const char* pais, const char* zona) {
    return {{"id", 1}, {"name", "x"}, {"country_code", pais}, {"timezone", zona}};
}

// A data folder and a geocoding service of the test's own; the clock goes back to the
// PC's at the end.
class Reloj : public ::testing::Test {
  protected:
    Reloj() {
        plataforma::fijar_variable("ONDIVOX_GEOCODIFICACION_URL", geo.url());
        // The name must match a key of lugares exactly as it was sent, letter case included. An
        // unknown name gets an answer without "results", not an empty list. The handler reads
        // lugares at each request, so a test can add cities later.
        geo.en("GET", "/v1/search", [this](const PeticionRecibida& p) {
            std::lock_guard l(m);
            auto it = lugares.find(p.parametro("name"));
            if (it == lugares.end()) return RespuestaFalsa::json({{"generationtime_ms", 0.5}});
            return RespuestaFalsa::json({{"results", it->second}, {"generationtime_ms", 0.5}});
        });
    }
    ~Reloj() override {
        // An empty city brings back the PC's clock without a request. This runs in the
        // destructor's body because the store and the fake, both members, still exist there.
        cambiar_cfg([](Json& c) { c["ciudad"] = ""; });
        actualizar_reloj();
        plataforma::borrar_variable("ONDIVOX_GEOCODIFICACION_URL");
        plataforma::borrar_variable("ONDIVOX_ZONAS_DIR");
    }
    void poner(const Json& cambios) {
        // Only the given keys change; the others keep what an earlier call set, such as "pais"
        // when just the city changes.
        cambiar_cfg([&](Json& c) {
            for (auto it = cambios.begin(); it != cambios.end(); ++it) c[it.key()] = it.value();
        });
    }
    Json cache() { return cfg()["zona_cache"]; }

    AlmacenDePrueba almacen;
    ServidorFalso geo;
    std::mutex m;  // guards lugares
    std::map<std::string, Json> lugares = {
        {"Quito", Json::array({lugar("EC", "America/Guayaquil")})},
        {"Madrid", Json::array({lugar("ES", "Europe/Madrid")})},
    };
    pruebas::EstadoLimpio limpio;  // last: its loops stop before the store and the fake go
};

// The loop itself, started and stopped as the engine's start-up and the tests do.
TEST_F(Reloj, el_bucle_del_reloj_sigue_la_ciudad_cada_300_s_y_se_detiene) {
    TiempoDePrueba t(QUINCE_UTC);
    poner({{"ciudad", "Quito"}});
    Bucle b = hilo_reloj();
    // The loop sleeps only after its pass, so once it is asleep the zone and the state of the
    // first pass can be read.
    ASSERT_TRUE(t.reloj.esperar_dormidos(1));
    EXPECT_EQ(nombre_zona(), "America/Guayaquil");
    EXPECT_DOUBLE_EQ(b.estado().ultima_pasada, QUINCE_UTC);
    EXPECT_EQ(b.estado().ultimo_error, "");

    poner({{"ciudad", "Madrid"}, {"pais", "ES"}});
    // The change of city is not noticed at once: at 299 s the old zone still holds, and the 300th
    // second wakes the loop.
    t.reloj.avanzar(299);
    EXPECT_EQ(nombre_zona(), "America/Guayaquil");
    t.reloj.avanzar(1);
    // Moving the clock only wakes the loop; the pass runs on its own thread, so the test waits
    // until it is recorded before reading the zone.
    ASSERT_TRUE(pruebas::esperar_que([&] { return b.estado().ultima_pasada == QUINCE_UTC + 300; }));
    EXPECT_EQ(nombre_zona(), "Europe/Madrid");

    b.detener();
    poner({{"ciudad", "Quito"}});
    t.reloj.avanzar(300);
    // Nobody sleeps on the clock after detener(), and another 300 s leave Madrid in force although
    // the settings now say Quito.
    EXPECT_EQ(t.reloj.dormidos(), 0u);
    EXPECT_EQ(nombre_zona(), "Europe/Madrid");
}

TEST_F(Reloj, sin_ciudad_no_pregunta_y_sigue_el_reloj_del_pc) {
    TiempoDePrueba t(QUINCE_UTC);
    // A city made only of spaces counts as no city.
    poner({{"ciudad", "   "}});
    actualizar_reloj();
    EXPECT_EQ(geo.cuantas(), 0u);
    EXPECT_EQ(nombre_zona(), "");
    EXPECT_EQ(zona_de_ciudad(cfg()), std::nullopt);
    // A Momento's t counts local seconds: the UTC time plus the zone's offset, here the PC's at
    // that instant.
    auto pc = static_cast<double>(plataforma::desfase_local(static_cast<std::int64_t>(QUINCE_UTC)));
    EXPECT_EQ(now().t, QUINCE_UTC + pc);
}

TEST_F(Reloj, la_clave_lleva_la_ciudad_en_minusculas_y_el_pais_en_mayusculas) {
    // The service lists the United States first, so taking the first result would give Los
    // Angeles; the country code, compared in capitals, picks the second.
    lugares["SAN JOSÉ"] =
        Json::array({lugar("US", "America/Los_Angeles"), lugar("CR", "America/Costa_Rica")});
    poner({{"ciudad", " SAN JOSÉ "}, {"pais", "cr"}});
    actualizar_reloj();
    EXPECT_EQ(nombre_zona(), "America/Costa_Rica");
    EXPECT_EQ(cache(), (Json{{"clave", "san josé|CR"}, {"zona", "America/Costa_Rica"}}));

    ASSERT_EQ(geo.cuantas(), 1u);
    auto p = geo.peticiones()[0];
    // The city is sent without its outer spaces but with its own capitals: the inner space becomes
    // %20 and "É" its two UTF-8 bytes, C3 89. Only the cache key is in lower case.
    EXPECT_EQ(p.consulta, "name=SAN%20JOS%C3%89&count=5&language=es");

    // The key now matches: no more requests, the zone stays.
    actualizar_reloj();
    EXPECT_EQ(zona_de_ciudad(cfg()), "America/Costa_Rica");
    EXPECT_EQ(geo.cuantas(), 1u);
    EXPECT_EQ(nombre_zona(), "America/Costa_Rica");
}

TEST_F(Reloj, pais_vacio_es_ecuador_y_la_cache_responde_sin_preguntar) {
    poner({{"ciudad", "Quito"}, {"pais", ""}});
    EXPECT_EQ(zona_de_ciudad(cfg()), "America/Guayaquil");
    EXPECT_EQ(cache()["clave"], "quito|EC");

    // With the service refusing connections, the zone for Ambato can only come from the cache
    // written here, and the count stays at the one request made for Quito.
    geo.rechazar();
    poner({{"ciudad", "Ambato"},
           {"zona_cache", {{"clave", "ambato|EC"}, {"zona", "America/Guayaquil"}}}});
    actualizar_reloj();
    EXPECT_EQ(nombre_zona(), "America/Guayaquil");
    EXPECT_EQ(geo.cuantas(), 1u);
}

// The last zone found stays in force while the service cannot answer, even for another city.
TEST_F(Reloj, sin_servicio_sigue_la_zona_que_habia) {
    poner({{"ciudad", "Quito"}});
    actualizar_reloj();
    ASSERT_EQ(nombre_zona(), "America/Guayaquil");
    poner({{"ciudad", "Madrid"}, {"pais", "ES"}});

    int vez = 0;
    geo.en("GET", "/v1/search", [&](const PeticionRecibida&) {
        // Four failures in turn: an HTML error page, a body that is not JSON, a JSON error with
        // status 500 and a connection cut short. None of them may touch the zone or the cache.
        switch (vez++) {
            case 0:
                return RespuestaFalsa::texto("<html>Bad gateway</html>", 502, "text/html");
            case 1:
                return RespuestaFalsa::texto("no es json");
            case 2:
                return RespuestaFalsa::json({{"error", true}, {"reason", "caído"}}, 500);
            default:
                return RespuestaFalsa::cortar();
        }
    });
    for (int i = 0; i < 4; ++i) {
        actualizar_reloj();
        EXPECT_EQ(nombre_zona(), "America/Guayaquil") << i;
        EXPECT_EQ(cache()["clave"], "quito|EC") << i;
    }
    geo.rechazar();
    actualizar_reloj();
    EXPECT_EQ(nombre_zona(), "America/Guayaquil");
    EXPECT_EQ(geo.cuantas(), 5u);  // Quito, then four failures; none while refused

    geo.reanudar();
    // Replaces the handler above, which would go on cutting every connection.
    geo.en("GET", "/v1/search",
           RespuestaFalsa::json({{"results", Json::array({lugar("ES", "Europe/Madrid")})}}));
    actualizar_reloj();
    EXPECT_EQ(nombre_zona(), "Europe/Madrid");
    EXPECT_EQ(cache()["clave"], "madrid|ES");
}

TEST_F(Reloj, ciudad_no_encontrada_da_el_reloj_del_pc_y_se_pregunta_otra_vez) {
    poner({{"ciudad", "Quito"}});
    actualizar_reloj();
    lugares["Springfield"] = Json::array({lugar("US", "America/Chicago")});
    poner({{"ciudad", "Springfield"}});  // in Ecuador: no result matches
    actualizar_reloj();
    EXPECT_EQ(nombre_zona(), "");
    poner({{"ciudad", "Atlántida"}});  // no results at all
    actualizar_reloj();
    actualizar_reloj();
    EXPECT_EQ(nombre_zona(), "");
    // One request each for Quito and Springfield and two for Atlántida: a city not found is not
    // remembered, so each update asks again. Unlike a failed request, that answer drops the old
    // zone, but the cache keeps Quito's entry.
    EXPECT_EQ(geo.cuantas(), 4u);
    EXPECT_EQ(cache()["clave"], "quito|EC");
}

TEST_F(Reloj, zona_que_la_base_no_conoce_da_el_reloj_del_pc) {
    lugares["Olimpo"] = Json::array({lugar("EC", "Marte/Olimpo")});
    lugares["Trampa"] = Json::array({lugar("EC", "../../../../etc/passwd")});
    for (const char* ciudad : {"Olimpo", "Trampa"}) {
        // Each round starts from a valid zone, so that the empty name afterwards shows a change
        // and not what the previous round left.
        poner({{"ciudad", "Quito"}});
        actualizar_reloj();
        ASSERT_EQ(nombre_zona(), "America/Guayaquil");
        poner({{"ciudad", ciudad}});
        actualizar_reloj();
        EXPECT_EQ(nombre_zona(), "") << ciudad;
    }
}

TEST_F(Reloj, otro_modo_de_zona_o_sin_base_de_zonas_no_pregunta) {
    poner({{"ciudad", "Quito"}});
    actualizar_reloj();
    ASSERT_EQ(nombre_zona(), "America/Guayaquil");
    size_t antes = geo.cuantas();

    poner({{"ciudad", "Madrid"}, {"pais", "ES"}, {"zona_modo", "pc"}});
    actualizar_reloj();
    EXPECT_EQ(nombre_zona(), "");

    // Back to "auto", so that the missing zone folder is the only reason left for not asking.
    poner({{"zona_modo", "auto"}});
    plataforma::fijar_variable("ONDIVOX_ZONAS_DIR", (almacen.raiz() / "no_existe").string());
    actualizar_reloj();
    EXPECT_EQ(nombre_zona(), "");
    EXPECT_EQ(geo.cuantas(), antes);
}

TEST_F(Reloj, con_el_pc_en_utc_guayaquil_va_cinco_horas_atras) {
    TiempoDePrueba t(QUINCE_UTC);
    poner({{"ciudad", "Quito"}});
    actualizar_reloj();
    ASSERT_EQ(nombre_zona(), "America/Guayaquil");
    auto pc = static_cast<double>(plataforma::desfase_local(static_cast<std::int64_t>(QUINCE_UTC)));
    // Guayaquil is five hours behind UTC, so 15:00 UTC reads 10:00 there.
    EXPECT_EQ(now().t, QUINCE_UTC - 5 * 3600);
    // Subtracting the PC's own offset lets the check hold on a PC in any zone: at UTC+2, pc is
    // 7200 and the difference is -7 h.
    EXPECT_EQ(now().t - (QUINCE_UTC + pc), -5 * 3600 - pc);  // -5 h when the PC is at UTC
    EXPECT_EQ(now().formato("%Y-%m-%d %H:%M:%S"), "2025-06-15 10:00:00");
    EXPECT_EQ(momento_de(QUINCE_UTC + 60).hhmm(), "10:01");
    log("Locución", "hola");
    EXPECT_EQ(leer_json("historial", nullptr)[0]["hora"], "2025-06-15 10:00:00");

    // An explicit zone, and one the database does not know (the PC's clock).
    EXPECT_EQ(now("Europe/Madrid").hhmm(), "17:00");
    EXPECT_EQ(now("Asia/Kolkata").hhmm(), "20:30");
    EXPECT_EQ(now("Nada/Nada").t, QUINCE_UTC + pc);

    // The zone is in memory: the clock keeps it without the database.
    plataforma::fijar_variable("ONDIVOX_ZONAS_DIR", (almacen.raiz() / "no_existe").string());
    t.reloj.avanzar(3600);
    EXPECT_EQ(now().hhmm(), "11:00");
}

// An update that began earlier and answers later does not undo a newer one.
TEST_F(Reloj, una_actualizacion_lenta_no_deshace_una_posterior) {
    // Both answers carry the country EC, so either zone would be accepted; only the order of the
    // updates decides which one stays.
    geo.en("GET", "/v1/search", [](const PeticionRecibida& p) {
        if (p.parametro("name") == "Lima")
            return RespuestaFalsa::json({{"results", Json::array({lugar("EC", "America/Lima")})}})
                .con_demora(0.5);
        return RespuestaFalsa::json({{"results", Json::array({lugar("EC", "America/Guayaquil")})}});
    });
    poner({{"ciudad", "Lima"}});
    std::thread lenta([] { actualizar_reloj(); });
    // The slow update must have sent its request for Lima before the city changes; otherwise its
    // thread could read Quito and there would be no late answer to test.
    ASSERT_TRUE(geo.esperar_peticiones(1));
    poner({{"ciudad", "Quito"}});
    actualizar_reloj();
    EXPECT_EQ(nombre_zona(), "America/Guayaquil");
    // Lima's answer takes half a second, so the zone is checked again once the slow update has
    // surely ended.
    lenta.join();
    EXPECT_EQ(nombre_zona(), "America/Guayaquil");
}

}  // namespace
}  // namespace ondivox
