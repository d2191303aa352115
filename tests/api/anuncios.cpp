/*
 * Exercises the ads from the page's side over real HTTP and from the side of the loop that airs
 * them. Both write the same stored list: the page saves whole ads, while the loop marks the slot
 * it has taken in ultima. The tests check what each may change, including when they write at the
 * same time. They also follow the audio file of a spoken ad, which is made through a fake voice
 * service and replaced when its words or sound change, and the airing of an ad by hand against a
 * simulated RadioBoss.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/json.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "schedule/anuncios.h"
#include "tests/api/servidor_en_marcha.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/hora_estacion.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/servicio_falso.h"
#include "tests/fakes/voz_mp3.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the server goes down before the shared state is
// cleaned up.
class RutasAnuncios : public ::testing::Test {
  protected:
    // Returns the reply as it came, unparsed, because several tests compare the body character by
    // character, spacing and key order included.
    RespuestaCruda pedir(const std::string& metodo, const std::string& ruta,
                         const Json& cuerpo = nullptr) {
        return crudo(s.puerto(), peticion(s.puerto(), metodo, ruta, true, {},
                                          cuerpo.is_null() ? "" : texto_json(cuerpo)));
    }
    // Saves through the route and gives back the ad as the page would receive it. A bad status is
    // reported without stopping the test, and a reply that does not parse becomes null.
    Json guardar(const Json& a) {
        auto r = pedir("POST", "/api/anuncios", a);
        EXPECT_EQ(r.estado, 200) << r.cuerpo;
        return analizar_json(r.cuerpo).value_or(nullptr);
    }
    // Looks the ad up in the store, not in a reply; null when no ad has that id.
    Json guardado(const std::string& id) {
        for (auto& a : leer_anuncios())
            if (a["id"] == id) return a;
        return nullptr;
    }
    EstadoLimpio limpio;
    ServidorEnMarcha s;
};

// Keys in the order the record holds them, so that a comparison checks order as well as presence.
std::vector<std::string> claves(const Json& r) {
    std::vector<std::string> k;
    for (auto& [c, v] : r.items()) k.push_back(c);
    return k;
}

TEST_F(RutasAnuncios, un_anuncio_de_audio_se_guarda_con_sus_campos_en_orden) {
    // 81 characters and 162 bytes: one character over the limit of 80, which is counted in
    // characters.
    std::string largo;
    for (int i = 0; i < 81; ++i) largo += "é";
    Json a = guardar({{"nombre", "  Cuña  "},
                      {"tipo", "audio"},
                      {"archivo", "/lejos/cuña.mp3"},
                      {"ultima", "2026-01-01 08:00:00"},
                      {"compacto", true},
                      {"proxima", "x"},
                      {"url", "y"},
                      {"otro", 1}});
    // compacto, proxima, url and otro were sent and are all absent: an audio ad keeps just these
    // fields, whatever the page adds.
    EXPECT_EQ(claves(a),
              (std::vector<std::string>{"id", "nombre", "tipo", "texto", "voz_id", "intencion",
                                        "ganancia", "dias", "horario", "modo", "activo", "archivo",
                                        "nivel_musica", "pausas", "ultima"}));
    // The body had no id, so the save made one of ten hexadecimal digits.
    EXPECT_TRUE(Regex("[0-9a-f]{10}").completa(a["id"].get<std::string>()));
    EXPECT_EQ(a["nombre"], "Cuña");
    EXPECT_EQ(a["archivo"], "/lejos/cuña.mp3");
    // A new ad has taken no slot yet, so the time sent by the page is discarded.
    EXPECT_TRUE(a["ultima"].is_null());
    EXPECT_EQ(leer_anuncios(), Json::array({a}));

    // An empty name gets a default, so the list has something to show.
    EXPECT_EQ(guardar({{"nombre", ""}})["nombre"], "Anuncio");
    EXPECT_EQ(guardar({{"nombre", largo}})["nombre"], cortar(largo, 80));
}

// The slot the loop took stays taken whatever the page sends; an edited ad moves to the end.
TEST_F(RutasAnuncios, guardar_conserva_la_ultima_franja_y_lleva_al_final) {
    guardar_json("anuncios", Json::array({{{"id", "a1"}, {"ultima", "2026-01-01 08:00:00"}},
                                          {{"id", "a2"}, {"nombre", "Otro"}}}));
    // The page sends null for ultima. Accepting it would free a slot already taken, and the ad
    // could go out twice in it.
    Json a = guardar({{"id", "a1"}, {"nombre", "Nuevo"}, {"ultima", nullptr}});
    EXPECT_EQ(a["ultima"], "2026-01-01 08:00:00");
    Json l = leer_anuncios();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0]["id"], "a2");
    EXPECT_EQ(l[1], a);
}

// proxima and url are worked out for the reply and are not stored. The list is ordered for reading
// while the file keeps its own order.
TEST_F(RutasAnuncios, la_lista_va_por_nombre_en_minusculas_con_proxima_y_url) {
    TiempoDePrueba tiempo;
    Json horario = {{"horas", {"23:59"}}};
    guardar_json(
        "anuncios",
        Json::array({{{"id", "1"}, {"nombre", "beta"}, {"archivo", "/x/b.mp3"}},
                     {{"id", "2"}, {"nombre", "árbol"}, {"archivo", ""}},
                     {{"id", "3"}, {"nombre", "Igual"}, {"activo", true}, {"horario", horario}},
                     {{"id", "4"}, {"nombre", "Alfa"}},
                     {{"id", "5"}, {"nombre", "igual"}},
                     "no es un registro"}));
    auto r = pedir("GET", "/api/anuncios");
    ASSERT_EQ(r.estado, 200);
    Json l = analizar_json(r.cuerpo).value_or(nullptr);
    std::vector<std::string> ids;
    for (auto& a : l) ids.push_back(a["id"]);
    // "Igual" and "igual" are equal in lower case, so they stay in stored order, 3 before 5.
    // "árbol" goes last because its first letter sorts after the plain ones, and the entry that is
    // no record is left out.
    EXPECT_EQ(ids, (std::vector<std::string>{"4", "1", "3", "5", "2"}));
    EXPECT_EQ(l[1]["url"], "/media/anuncios/b.mp3");
    // An empty archivo gives a null url, not a link to the folder.
    EXPECT_TRUE(l[4]["url"].is_null());
    EXPECT_TRUE(l[0]["proxima"].is_null());
    Momento n = now();
    Momento esperada = n.inicio_del_dia().mas(23 * 3600 + 59 * 60);
    // If the clock already reads 23:59 or later, today's slot has gone and the next one is
    // tomorrow's.
    if (esperada <= n) esperada = esperada.mas_dias(1);
    EXPECT_EQ(l[2]["proxima"], esperada.formato("%Y-%m-%d %H:%M"));
    // The stored record still has just the three fields it was written with, so reading the list
    // did not alter the file.
    EXPECT_EQ(claves(leer_anuncios()[0]), (std::vector<std::string>{"id", "nombre", "archivo"}));
}

// Making a voice costs a request to the service, so a save reuses the audio unless something that
// changes the sound is different. The tts count tells a new voice from a reused one.
TEST_F(RutasAnuncios, la_voz_se_hace_de_nuevo_solo_cuando_cambia_lo_que_dice) {
    ServicioFalso servicio;
    Json a =
        guardar({{"nombre", "Cuña"}, {"tipo", "voz"}, {"texto", "Compre pan"}, {"modo", "entre"}});
    std::string primero = a["archivo"];
    EXPECT_EQ(ruta_de_texto(primero).parent_path(), DIRS["anuncios"]);
    EXPECT_TRUE(fs::exists(ruta_de_texto(primero)));
    EXPECT_EQ(a["compacto"], true);
    EXPECT_EQ(claves(a).back(), "compacto");
    EXPECT_EQ(servicio.cuantas("/api/tts"), 1u);

    // Name, schedule and the file path sent by the page do not affect what is heard. The path is
    // ignored altogether: the ad keeps the one already stored.
    a["nombre"] = "Cuña nueva";
    a["horario"] = {{"horas", {"10:00"}}};
    a["archivo"] = "/lo/que/mande/la/pagina.mp3";
    EXPECT_EQ(guardar(a)["archivo"], primero);
    EXPECT_EQ(servicio.cuantas("/api/tts"), 1u);

    // The rows build on each other, as each save starts from the ad the previous one returned. The
    // mode goes to "despues", which turns compacto off, and the next row brings it back to
    // "entre", so both directions are checked.
    struct {
        const char* que;
        const char* campo;
        Json valor;
        bool compacto;
    } cambios[] = {
        {"el texto", "texto", "Compre pan y leche", true},
        {"el modo a despues", "modo", "despues", false},
        {"el modo desde despues", "modo", "entre", true},
        {"la ganancia", "ganancia", 3, true},
    };
    size_t pedidas = 1;
    std::string antes = primero;
    for (auto& c : cambios) {
        a[c.campo] = c.valor;
        Json b = guardar(a);
        EXPECT_EQ(servicio.cuantas("/api/tts"), ++pedidas) << c.que;
        // The new voice gets a new name, so the old file can be checked for removal on its own.
        EXPECT_NE(b["archivo"], antes) << c.que;
        EXPECT_EQ(b["compacto"], c.compacto) << c.que;
        // The replaced audio is deleted, or every edit would leave an orphan in the folder.
        EXPECT_FALSE(fs::exists(ruta_de_texto(antes))) << c.que;
        EXPECT_TRUE(fs::exists(ruta_de_texto(texto_de(b, "archivo")))) << c.que;
        antes = b["archivo"];
        a = b;
    }

    // Deleted from disk: made again at the next save.
    fs::remove(ruta_de_texto(antes));
    // The words have not changed here; the missing file alone is enough to ask for the voice
    // again.
    EXPECT_NE(guardar(a)["archivo"], antes);
    EXPECT_EQ(servicio.cuantas("/api/tts"), ++pedidas);
}

// Replacing a voice deletes the previous file only when it lies in the ads folder. A stored path
// may point at the user's own audio elsewhere, and that must survive the edit.
TEST_F(RutasAnuncios, un_archivo_fuera_de_la_carpeta_nunca_se_borra) {
    ServicioFalso servicio;
    CarpetaTemporal fuera;
    fs::path ajeno = fuera.ruta() / "ajeno.mp3";
    escribir(ajeno, "audio");
    guardar_json("anuncios", Json::array({{{"id", "a1"},
                                           {"tipo", "voz"},
                                           {"texto", "viejo"},
                                           {"archivo", texto_de_ruta(ajeno)}}}));
    // The changed text forces a new voice, which is the moment when the old file would be removed.
    Json a = guardar({{"id", "a1"}, {"tipo", "voz"}, {"texto", "nuevo"}});
    EXPECT_NE(a["archivo"], texto_de_ruta(ajeno));
    EXPECT_TRUE(fs::exists(ajeno));
}

TEST_F(RutasAnuncios, si_la_voz_falla_no_se_guarda_nada) {
    ServicioFalso servicio;
    // Text made of spaces counts as empty and is refused with a message for the user.
    auto r = pedir("POST", "/api/anuncios", Json{{"tipo", "voz"}, {"texto", "  "}});
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(r.cuerpo, R"({"detail": "Escribe el texto de la locución."})");
    servicio.en("/api/tts", ServicioFalso::fallo(503, "Servicio en mantenimiento"));
    // The service's 503 becomes a 400 for the page.
    EXPECT_EQ(pedir("POST", "/api/anuncios", Json{{"tipo", "voz"}, {"texto", "Hola"}}).estado, 400);
    // The null default comes back, so neither failure left even an empty list on disk.
    EXPECT_EQ(leer_json("anuncios", nullptr), nullptr);
}

// The ad may be unknown, have no file, or name a file that is not on disk. The last two give the
// same message, so a stale path is answered like an absent one.
TEST_F(RutasAnuncios, al_aire_sin_anuncio_o_sin_audio) {
    guardar_json("anuncios",
                 Json::array({{{"id", "a1"}, {"tipo", "audio"}, {"archivo", nullptr}},
                              {{"id", "a2"}, {"tipo", "audio"}, {"archivo", "/no/esta.mp3"}}}));
    struct {
        const char* ruta;
        const char* detalle;
    } casos[] = {
        {"/api/anuncios/nada/aire", R"({"detail": "No existe ese anuncio"})"},
        {"/api/anuncios/a1/aire", R"({"detail": "El anuncio no tiene audio."})"},
        {"/api/anuncios/a2/aire", R"({"detail": "El anuncio no tiene audio."})"},
    };
    for (auto& c : casos) {
        auto r = pedir("POST", c.ruta);
        EXPECT_EQ(r.estado, 400) << c.ruta;
        EXPECT_EQ(r.cuerpo, c.detalle) << c.ruta;
    }
}

// The loop takes slots while the page saves the same ad: each keeps what the other wrote.
TEST_F(RutasAnuncios, el_bucle_y_la_pagina_no_se_deshacen_uno_al_otro) {
    guardar_json("anuncios", Json::array({{{"id", "a1"}, {"nombre", "n0"}, {"tipo", "audio"}},
                                          {{"id", "a2"}, {"nombre", "vecino"}}}));
    constexpr int VUELTAS = 60;
    // Both threads may set it, hence the atomic; it is read after the join.
    std::atomic<bool> fallo{false};
    std::thread bucle([&] {
        for (int i = 1; i <= VUELTAS; ++i) {
            std::string k =
                "2026-01-01 08:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            // Every slot must be taken even while saves are rewriting the list, so a single
            // refusal counts as a failure.
            if (!tomar_franja("a1", k, "-")) fallo = true;
        }
    });
    for (int i = 1; i <= VUELTAS; ++i) {
        // Each save carries an old ultima on purpose. If the page's value were ever stored, it
        // would undo the slot that the loop has just taken.
        auto r = pedir("POST", "/api/anuncios",
                       Json{{"id", "a1"},
                            {"nombre", "n" + std::to_string(i)},
                            {"tipo", "audio"},
                            {"ultima", "2000-01-01 00:00:00"}});
        if (r.estado != 200) fallo = true;
    }
    bucle.join();
    EXPECT_FALSE(fallo);
    Json a = guardado("a1");
    EXPECT_EQ(a["nombre"], "n" + std::to_string(VUELTAS));
    // The last slot the loop took, 60, next to the page's last name: both final writes are in the
    // same record.
    EXPECT_EQ(a["ultima"], "2026-01-01 08:00:" + std::to_string(VUELTAS));
    EXPECT_EQ(guardado("a2")["nombre"], "vecino");
    // Saving moves the ad to the end of the list, and that must neither duplicate it nor lose its
    // neighbour.
    EXPECT_EQ(leer_anuncios().size(), 2u);
}

// A page save whose voice takes a while, and the loop taking the ad's slot meanwhile: the
// save keeps the slot taken.
TEST_F(RutasAnuncios, la_pagina_no_devuelve_una_franja_ya_tomada) {
    ServicioFalso servicio;
    // The half second holds the save open between its reading of the ad and its writing, leaving
    // room for the loop to step in.
    servicio.en("/api/tts", RespuestaFalsa::texto(voz_mp3(), 200, "audio/mpeg").con_demora(0.5));
    guardar_json("anuncios", Json::array({{{"id", "a1"}, {"tipo", "voz"}, {"texto", "viejo"}}}));
    std::thread pagina([&] { guardar({{"id", "a1"}, {"tipo", "voz"}, {"texto", "nuevo"}}); });
    // Once the request has reached the service, the save is known to be waiting for its voice, so
    // the slot is taken in the middle of it and not before.
    ASSERT_TRUE(servicio.esperar("/api/tts", 1));
    EXPECT_TRUE(tomar_franja("a1", "2026-01-01 08:00:00", "2026-01-01 08:00"));
    pagina.join();
    // The save has to take ultima from the store when it writes; a copy read before the voice was
    // made would have lost this slot.
    EXPECT_EQ(guardado("a1")["ultima"], "2026-01-01 08:00:00");
    EXPECT_EQ(guardado("a1")["texto"], "nuevo");
}

// The loop read the list, then the page renamed an ad before the loop took its slot: the
// loop writes the slot onto the renamed record.
TEST_F(RutasAnuncios, el_bucle_no_devuelve_lo_que_la_pagina_cambio) {
    TiempoDePrueba tiempo;
    // Two seconds past the hour, so the 08:00:00 slot of both ads is due.
    ir_a_la_hora(tiempo.reloj, 8, 0, 2);
    Json horario = {{"tipo", "intervalo"}, {"todo_dia", true}, {"cada", 60}};
    auto anuncio = [&](const char* id, const char* nombre) {
        return Json{{"id", id},           {"nombre", nombre}, {"tipo", "audio"},
                    {"horario", horario}, {"activo", true},   {"archivo", "/x.mp3"}};
    };
    guardar_json("anuncios", Json::array({anuncio("a1", "Primero"), anuncio("a2", "Segundo")}));
    std::vector<std::string> salieron;
    // The callback runs inside the pass, so saving a2 while a1 goes out changes the store after
    // the loop has read its list and before it reaches a2.
    ciclo_programador(cfg(), now(), [&](const Json& a) {
        salieron.push_back(a["id"]);
        // While the loop is between two ads of its pass.
        if (a["id"] == "a1") guardar(anuncio("a2", "Segundo renombrado"));
    });
    // The rename does not cost a2 its turn in the same pass.
    EXPECT_EQ(salieron, (std::vector<std::string>{"a1", "a2"}));
    Json a2 = guardado("a2");
    EXPECT_EQ(a2["nombre"], "Segundo renombrado");
    // What is written is the time of the slot, 08:00:00, not the moment it was taken, two seconds
    // later.
    EXPECT_EQ(a2["ultima"], now().fecha() + " 08:00:00");
}

// By hand, with RadioBoss: an inactive ad airs at once in its immediate mode, or waits in a
// pending item in a waiting one; its taken slot stays as it was.
TEST_F(RutasAnuncios, al_aire_a_mano_con_radioboss) {
    RadioBossSimulado rb;
    // Points the stored configuration at the simulated RadioBoss, so the route under test connects
    // to it.
    guardar_cfg(rb.conf());
    fs::path audio = DIRS["anuncios"] / "cuna.mp3";
    escribir(audio, voz_mp3());
    guardar_json("anuncios", Json::array({{{"id", "a1"},
                                           {"nombre", "Cuña del mercado"},
                                           {"tipo", "audio"},
                                           {"archivo", texto_de_ruta(audio)},
                                           {"modo", "ahora_encima"},
                                           {"activo", false},
                                           {"ultima", "2026-01-01 08:00:00"}},
                                          {{"id", "a2"},
                                           {"nombre", "Cuña que espera"},
                                           {"tipo", "audio"},
                                           {"archivo", texto_de_ruta(audio)},
                                           {"modo", "entre"}}}));
    auto r = pedir("POST", "/api/anuncios/a1/aire");
    EXPECT_EQ(r.estado, 200) << r.cuerpo;
    // espera false tells the page that the ad has gone out already; true, as for a2 below, that it
    // is waiting for its moment.
    EXPECT_EQ(r.cuerpo, R"({"ok": true, "espera": false})");
    auto disparos = rb.disparos();
    ASSERT_EQ(disparos.size(), 1u);
    EXPECT_NE(disparos[0].archivo.find("cuna.mp3"), std::string::npos);
    Json h = leer_json("historial", Json::array());
    ASSERT_EQ(h.size(), 1u);
    // The history tells an airing by hand from a scheduled one, and keeps the ad's name as its
    // text.
    EXPECT_EQ(h[0]["tipo"], "Publicidad (manual)");
    EXPECT_EQ(h[0]["texto"], "Cuña del mercado");
    EXPECT_EQ(h[0]["modo"], "Ya, sobre la música");
    EXPECT_EQ(h[0]["ok"], true);
    // Airing by hand takes no slot, so the schedule goes on as if it had not happened.
    EXPECT_EQ(guardado("a1")["ultima"], "2026-01-01 08:00:00");

    r = pedir("POST", "/api/anuncios/a2/aire");
    EXPECT_EQ(r.cuerpo, R"({"ok": true, "espera": true})");
    EXPECT_EQ(PENDIENTES.copia().size(), 1u);
    // Its worker must not outlive the test.
    PENDIENTES.con([](auto& items) {
        // Marking the item as cancelled lets its worker finish by itself; the wait below ends when
        // the item has left the list.
        for (auto& p : items) p->cancelado = true;
    });
    EXPECT_TRUE(esperar_que([] { return PENDIENTES.copia().empty(); }));
}

}  // namespace
}  // namespace ondivox::pruebas
