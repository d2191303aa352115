// The settings routes over real HTTP: what the page reads, what a save keeps, and what a save
// changes besides the file.
#include "api/ajustes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "platform/sistema.h"
#include "tests/api/servidor_en_marcha.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/servicio_falso.h"
#include "tests/fakes/servidor_falso.h"

namespace ondivox::pruebas {
namespace {

// Runs a real server for each test and sends it whole HTTP requests, so routing, parsing and
// status codes are exercised along with the settings code.
class Ajustes : public ::testing::Test {
  protected:
    // A test may register a callback that captures its own local variables. Clearing it here keeps
    // a later save from calling into a test that has ended.
    ~Ajustes() override { al_guardar_hora({}); }
    // A null cuerpo sends no body at all. A reply that is not JSON is kept as a string, so
    // comparisons still have something to show.
    Contestacion pedir(const std::string& metodo, const std::string& ruta,
                       const Json& cuerpo = nullptr) {
        auto r = crudo(s.puerto(), peticion(s.puerto(), metodo, ruta, true, {},
                                            cuerpo.is_null() ? "" : texto_json(cuerpo)));
        auto j = analizar_json(r.cuerpo);
        return {r.estado, j ? *j : Json(r.cuerpo)};
    }
    Contestacion guardar(const Json& cuerpo) { return pedir("POST", "/api/config", cuerpo); }
    // Reads what was stored, without the masking that the GET route applies; null means that no
    // file has been written.
    Json archivo() { return leer_json("config", nullptr); }

    ServidorEnMarcha s;
    EstadoLimpio limpio;
};

// The page learns only whether a password exists, through rb_pass_ok. As it never receives the
// value, it sends an empty field back on an ordinary save, and that must not be taken as an order
// to erase it.
TEST_F(Ajustes, la_contrasena_nunca_sale_y_una_vacia_no_borra_la_guardada) {
    auto r = pedir("GET", "/api/config");
    ASSERT_EQ(r.estado, 200);
    EXPECT_FALSE(r.cuerpo.contains("rb_pass"));
    EXPECT_EQ(r.cuerpo["rb_pass_ok"], false);
    EXPECT_EQ(r.cuerpo["rb_host"], "127.0.0.1");  // the defaults, as cfg() gives them

    EXPECT_EQ(guardar({{"rb_pass", "clave secreta"}}).cuerpo, Json({{"ok", true}}));
    std::string guardada = archivo()["rb_pass"];
    // The stored form carries a prefix and the plain text must not appear anywhere in the file.
    EXPECT_TRUE(guardada.starts_with("prot1:")) << guardada;
    EXPECT_EQ(leer(ARCH["config"]).find("clave secreta"), std::string::npos);

    for (const Json& vacia : {Json(""), Json(nullptr)}) {
        // rb_host travels in the same body to show that the save does take effect and only the
        // password is passed over.
        guardar({{"rb_pass", vacia}, {"rb_host", "10.0.0.5"}});
        EXPECT_EQ(archivo()["rb_pass"], guardada) << vacia;
    }
    // A save without the key must leave the password readable, not merely present.
    guardar({{"tema", "light"}});
    EXPECT_EQ(clave_radioboss(cfg()), "clave secreta");
    r = pedir("GET", "/api/config");
    EXPECT_FALSE(r.cuerpo.contains("rb_pass"));
    EXPECT_EQ(r.cuerpo["rb_pass_ok"], true);
    EXPECT_EQ(r.cuerpo["rb_host"], "10.0.0.5");

    guardar({{"rb_pass", "otra"}});
    EXPECT_EQ(clave_radioboss(cfg()), "otra");
}

// One save covers the different rules at once: plain keys replaced, unknown keys dropped, some
// records merged and others rebuilt. The stored values are chosen so that a merge and a
// replacement give different results.
TEST_F(Ajustes, cada_clave_se_guarda_segun_su_regla) {
    guardar_json("config", {{"programacion",
                             {{"efemerides", {{"activo", true}, {"propio", 1}}},
                              {"clima", {{"activo", false}, {"viejo", "x"}}}}},
                            {"hora", {{"activo", true}, {"cada_seg", 900}}},
                            {"auto", {{"estilo", "sereno"}, {"segmentos", {{"clima", true}}}}}});
    // 80 characters but 120 bytes, as each ñ takes two in UTF-8. Cutting at 60 bytes would leave
    // just 40 characters, so the length check below tells the two ways of cutting apart.
    std::string ochenta;
    for (int i = 0; i < 80; ++i) ochenta += (i % 2 ? "ñ" : "a");
    Json cuerpo = {
        {"rb_port", 9001},  // stored as sent, a number too
        {"feeds", {"http://127.0.0.1/a", "http://127.0.0.1/b"}},
        {"excluir_hora", {{"activo", true}}},
        {"aire_nivel", 40},
        {"desconocida", "no"},
        {"zona_cache", {{"clave", "x"}, {"zona", "Europe/Madrid"}}},  // not the page's to set
        {"emisora", ochenta},
        {"hora", {{"cada_seg", 1800}, {"modo", "entre"}}},
        {"programacion",
         {{"clima", {{"activo", true}, {"dias", {0, 1}}, {"extra", "fuera"}}},
          {"noticias", "no es un registro"},
          {"no_es_seccion", {{"activo", true}}}}},
        {"auto", {{"activo", false}, {"segmentos", {{"noticias", true}}}}},
    };
    ASSERT_EQ(guardar(cuerpo).estado, 200);
    Json c = archivo();
    EXPECT_EQ(c["rb_port"], 9001);
    EXPECT_EQ(c["feeds"], cuerpo["feeds"]);
    EXPECT_EQ(c["excluir_hora"], Json({{"activo", true}}));  // replaced whole, as sent
    EXPECT_EQ(c["aire_nivel"], 40);
    EXPECT_FALSE(c.contains("desconocida"));
    EXPECT_EQ(c["zona_cache"], Json::object());
    EXPECT_EQ(longitud(c["emisora"].get<std::string>()), 60u);
    EXPECT_EQ(c["emisora"], cortar(ochenta, 60));
    // hora laid over key by key.
    EXPECT_EQ(c["hora"]["activo"], true);
    EXPECT_EQ(c["hora"]["cada_seg"], 1800);
    EXPECT_EQ(c["hora"]["modo"], "entre");
    // Neither stored before nor sent in this body: the saved record is completed with the
    // defaults.
    EXPECT_EQ(c["hora"]["emisora"], true);
    // The named section rebuilt with exactly its fourteen fields; the others untouched.
    Json clima = c["programacion"]["clima"];
    std::vector<std::string> claves;
    for (auto& [k, v] : clima.items()) claves.push_back(k);
    // Compares the order as well as the names, and shows that "viejo" and "extra" were both left
    // out.
    EXPECT_EQ(claves, CAMPOS_SECCION);
    EXPECT_EQ(CAMPOS_SECCION.size(), 14u);
    EXPECT_EQ(clima["activo"], true);
    EXPECT_EQ(clima["dias"], Json({0, 1}));
    // A field of the section that the page did not send is written as null rather than left
    // missing.
    EXPECT_TRUE(clima["horario"].is_null());
    EXPECT_EQ(c["programacion"]["efemerides"], Json({{"activo", true}, {"propio", 1}}));
    // A section whose value is not a record is ignored, without failing the rest of the save.
    EXPECT_FALSE(c["programacion"].contains("noticias"));
    EXPECT_FALSE(c["programacion"].contains("no_es_seccion"));
    // auto laid over key by key; its segmentos replaced whole.
    EXPECT_EQ(c["auto"]["estilo"], "sereno");
    EXPECT_EQ(c["auto"]["activo"], false);
    // The stored clima switch disappears: a merge here would bring back segments missing from the
    // body.
    EXPECT_EQ(c["auto"]["segmentos"], Json({{"noticias", true}}));
}

// Saves at once, of different keys: none undoes another.
TEST_F(Ajustes, guardados_a_la_vez_no_se_pisan) {
    constexpr int VECES = 40;
    // Each thread writes a single key with rising numbers. A save that read the file before
    // another's write and wrote after it would put an old number back.
    auto escritor = [&](const std::string& clave) {
        for (int i = 1; i <= VECES; ++i) guardar({{clave, i}});
    };
    const std::vector<std::string> claves = {"duck_nivel", "saludos_nivel", "aire_nivel",
                                             "nivel_musica"};
    std::vector<std::thread> hilos;
    for (auto& k : claves) hilos.emplace_back(escritor, k);
    for (auto& h : hilos) h.join();
    Json c = archivo();
    // Every key must end at its own last value, 40.
    for (auto& k : claves) EXPECT_EQ(c[k], VECES) << k;
}

// ultima is the moment of the last intervention. Saving auto with the announcer on and ultima at 0
// sets it to the present, so the first intervention waits a full interval; saving it off returns
// it to 0. A value already set survives a save that leaves the announcer on.
TEST_F(Ajustes, encender_el_locutor_espera_un_intervalo_entero) {
    TiempoDePrueba t(1'750'000'000);
    struct {
        Json cuerpo;
        double ultima_antes, ultima_despues;
    } casos[] = {
        {{{"auto", {{"activo", true}}}}, 0, 1'750'000'000},
        {{{"auto", {{"cada_seg", 600}}}}, 1'749'999'000, 1'749'999'000},  // stays on
        {{{"auto", {{"activo", false}}}}, 1'749'999'000, 0},
        {{{"auto", {{"activo", false}}}}, 0, 0},
        {{{"tema", "light"}}, 1'749'999'000, 1'749'999'000},  // no auto: AUTO untouched
    };
    // Written straight to the file so that the route does not touch AUTO. The cases run in order
    // on this one configuration: the third switches the announcer off, and the fourth finds it
    // off.
    guardar_json("config", {{"auto", {{"activo", true}}}});
    for (auto& c : casos) {
        // The stored state before: on, except where the case switches it off again.
        AUTO.con([&](EstadoAuto& a) { a.ultima = c.ultima_antes; });
        ASSERT_EQ(guardar(c.cuerpo).estado, 200) << c.cuerpo;
        EXPECT_EQ(AUTO.copia().ultima, c.ultima_despues) << c.cuerpo;
    }
}

TEST_F(Ajustes, guardar_hora_descarta_la_hora_preparada) {
    std::atomic<int> descartes{0};
    // Counts a call only if the new interval can already be read, so a callback made before the
    // save would leave the counter at 0.
    al_guardar_hora([&] {
        // Called after the save: the new settings are already there.
        if (cfg()["hora"]["cada_seg"] == 900) ++descartes;
    });
    guardar({{"tema", "light"}});
    EXPECT_EQ(descartes, 0);
    guardar({{"hora", {{"cada_seg", 900}}}});
    EXPECT_EQ(descartes, 1);
}

// A city, a country or the clock mode in the body starts a clock update; nothing else does.
TEST_F(Ajustes, la_ciudad_pone_en_hora_el_reloj_de_la_emisora) {
    ServidorFalso geo;
    geo.en("GET", "/v1/search", [](const PeticionRecibida&) {
        return RespuestaFalsa::json({{"results",
                                      {{{"id", 1},
                                        {"name", "Quito"},
                                        {"country_code", "EC"},
                                        {"timezone", "America/Guayaquil"}}}}});
    });
    // Points the city lookup at the local fake; removed at the end so that later tests do not look
    // for a server that is gone.
    plataforma::fijar_variable("ONDIVOX_GEOCODIFICACION_URL", geo.url());
    // Stored without going through the route, so it starts no clock update by itself but gives the
    // later lookup a city to search for.
    guardar_json("config", {{"ciudad", "Quito"}});
    guardar({{"tema", "light"}});
    guardar({{"pais", "EC"}});
    // The update runs apart from the request, so the reply may arrive before the zone has changed.
    EXPECT_TRUE(esperar_que([] { return nombre_zona() == "America/Guayaquil"; }));
    // Leaves time for a surplus lookup to show up before counting; the save of tema should have
    // caused none.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(geo.cuantas(), 1u);
    plataforma::borrar_variable("ONDIVOX_GEOCODIFICACION_URL");
}

TEST_F(Ajustes, la_lista_de_voces_se_guarda_120_segundos) {
    TiempoDePrueba t;
    ServicioFalso servicio;
    Json voces = {{{"id", "v1"}, {"nombre", "Ana"}}};
    servicio.voces(voces);
    EXPECT_EQ(pedir("GET", "/api/voces").cuerpo, voces);
    // At exactly 120 seconds the list is still answered from memory; it takes one more second to
    // go stale.
    t.reloj.avanzar(120);
    EXPECT_EQ(pedir("GET", "/api/voces").cuerpo, voces);
    EXPECT_EQ(servicio.cuantas("/api/voces"), 1u);

    // Stale: asked again; a failure is the operator's message and keeps the old list.
    t.reloj.avanzar(1);
    servicio.encolar("/api/voces", ServicioFalso::fallo(500, "El proveedor de voces no responde"));
    auto r = pedir("GET", "/api/voces");
    // The provider's 500 reaches the page as a 400 with its message.
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(r.cuerpo, Json({{"detail", "El proveedor de voces no responde"}}));
    EXPECT_EQ(VOCES_CACHE.copia().lista, voces);

    Json nuevas = {{{"id", "v2"}, {"nombre", "Luis"}}};
    servicio.voces(nuevas);
    EXPECT_EQ(pedir("GET", "/api/voces").cuerpo, nuevas);
    // The first load, the failed one and this one. The failure did not renew the old list's time,
    // or this request would have been answered from memory.
    EXPECT_EQ(servicio.cuantas("/api/voces"), 3u);

    // An empty list means not loaded: never answered from memory.
    servicio.voces(Json::array());
    t.reloj.avanzar(121);
    pedir("GET", "/api/voces");
    pedir("GET", "/api/voces");
    // Both requests reach the service although the clock did not move between them.
    EXPECT_EQ(servicio.cuantas("/api/voces"), 5u);
}

}  // namespace
}  // namespace ondivox::pruebas
