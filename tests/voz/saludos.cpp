// The listeners' greetings: sent from the page, listed, heard and marked by the engine.
#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/base64.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/tiempo.h"
#include "onair/duracion_mp3.h"
#include "tests/voz/servicio_en_marcha.h"
#include "voz/habla.h"
#include "voz/oyentes.h"
#include "voz/saludos.h"

namespace ondivox::pruebas {
namespace {

// A body that does not parse becomes null, so comparing one of its fields with an expected value
// fails as an ordinary check.
Json cuerpo(const plataforma::RespuestaHttp& r) {
    auto v = analizar_json(r.cuerpo);
    return v ? *v : Json();
}

class Saludos : public ::testing::Test {
  protected:
    // Sends the bare data as the listeners' page does, without the envelope of machine fields that
    // voz.pedir puts in front for the engine's routes.
    plataforma::RespuestaHttp enviar(Json datos) {
        return voz.pedir_crudo("/oyentes/saludo", texto_json(datos));
    }
    VozEnMarcha voz;
};

TEST_F(Saludos, un_saludo_con_audio_llega_al_motor_y_se_marca_emitido) {
    auto pagina = voz.pedir_crudo("/oyentes", "", "GET");
    ASSERT_EQ(pagina.estado, 200);
    EXPECT_NE(pagina.cuerpo.find("/oyentes/saludo"), std::string::npos);

    // The stray spaces, the tab and the line break are cleaned on arrival: " Ana\n" is later
    // listed as "Ana", and the message with single spaces.
    auto r = enviar({{"nombre", " Ana\n"}, {"mensaje", "Saludos  a mi\tbarrio"}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    // An empty message is accepted when a recording comes with it; without one it is refused, as
    // the next test shows.
    r = enviar(
        {{"nombre", "Luis"}, {"mensaje", ""}, {"audio", codificar_base64(wav_de_tono(2.0))}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    long long con_audio = *entero(cuerpo(r)["id"]);

    Json lista = cuerpo(voz.pedir("/api/saludos"));
    EXPECT_EQ(lista["pendientes"], 2);
    EXPECT_EQ(lista["url"], "/oyentes");
    ASSERT_EQ(lista["saludos"].size(), 2u);
    Json nuevo = lista["saludos"][0], viejo = lista["saludos"][1];  // newest first
    EXPECT_EQ(nuevo["id"], con_audio);
    EXPECT_EQ(nuevo["audio"], true);
    EXPECT_EQ(viejo["audio"], false);
    EXPECT_EQ(viejo["estado"], "pendiente");
    EXPECT_EQ(viejo["mensaje"], "Saludos a mi barrio");
    EXPECT_EQ(viejo["nombre"], "Ana");
    // The greeting without audio carries a text to be spoken, which has to hold both the name and
    // the cleaned message.
    EXPECT_NE(texto_de(viejo, "texto_ia").find("Ana"), std::string::npos);
    EXPECT_NE(texto_de(viejo, "texto_ia").find("Saludos a mi barrio"), std::string::npos);

    // The recording went in as WAV and comes out as MP3. MP3 is coded in whole frames with some
    // padding, so the length is compared with a tolerance of 0.1 s.
    auto audio = voz.pedir("/api/saludos/audio", {{"id", con_audio}});
    ASSERT_EQ(audio.estado, 200);
    EXPECT_EQ(audio.cabecera("content-type"), "audio/mpeg");
    auto d = duracion_mp3_de(audio.cuerpo);
    ASSERT_TRUE(d);
    EXPECT_NEAR(*d, 2.0, 0.1);
    // Asking for the audio of a written greeting is a user error, not an empty sound.
    EXPECT_EQ(voz.pedir("/api/saludos/audio", {{"id", viejo["id"]}}).estado, 400);

    auto e = voz.pedir("/api/saludos/estado",
                       {{"id", con_audio}, {"estado", "emitido"}, {"texto", "Luis saluda"}});
    ASSERT_EQ(e.estado, 200) << e.cuerpo;
    EXPECT_EQ(cuerpo(e)["saludo"]["estado"], "emitido");
    EXPECT_EQ(cuerpo(voz.pedir("/api/saludos"))["pendientes"], 1);
    // Kept in the store, which a restart reads again.
    EXPECT_EQ(leer_json("saludos", Json::object())["saludos"][1]["texto_leido"], "Luis saluda");
}

TEST_F(Saludos, lo_que_manda_un_oyente_se_revisa) {
    struct Caso {
        Json datos;
        const char* detalle;
    };
    // The length limits are tried one step over: 401 characters against 400, 61 against 60, and 61
    // seconds against 60. The long tone uses 8000 Hz to keep the upload near 1 MB (61 x 8000 x 2
    // bytes) before base64. The two other bad recordings fail at different stages, one as base64
    // and one as WAV.
    std::vector<Caso> casos = {
        {Json{{"nombre", "Ana"}, {"mensaje", "  "}}, "Escribe tu saludo."},
        {Json{{"mensaje", std::string(401, 'a')}},
         "El saludo es demasiado largo (máximo 400 caracteres)."},
        {Json{{"nombre", std::string(61, 'n')}, {"mensaje", "hola"}},
         "El nombre es demasiado largo (máximo 60 caracteres)."},
        {Json{{"mensaje", 5}}, "El nombre y el mensaje deben ser textos."},
        {Json{{"mensaje", "hola"}, {"audio", "%%%"}}, "La grabación no llegó completa."},
        {Json{{"mensaje", "hola"}, {"audio", codificar_base64("<html></html>")}},
         "La grabación no es un audio WAV válido."},
        {Json{{"mensaje", "hola"}, {"audio", codificar_base64(wav_de_tono(61, 8000))}},
         "La grabación es demasiado larga (máximo 60 segundos)."},
    };
    for (auto& c : casos) {
        // The trace is cut to 80 characters because the case with the long recording would
        // otherwise print over a million.
        SCOPED_TRACE(c.datos.dump().substr(0, 80));
        auto r = enviar(c.datos);
        EXPECT_EQ(r.estado, 400);
        EXPECT_EQ(texto_de(cuerpo(r), "detail"), c.detalle);
    }
    // None of them was kept.
    EXPECT_EQ(cuerpo(voz.pedir("/api/saludos"))["saludos"].size(), 0u);
    // An id that does not exist and an id sent as a string are both refused with a 400.
    EXPECT_EQ(voz.pedir("/api/saludos/estado", {{"id", 99}, {"estado", "emitido"}}).estado, 400);
    EXPECT_EQ(voz.pedir("/api/saludos/estado", {{"id", "1"}, {"estado", "emitido"}}).estado, 400);
}

TEST_F(Saludos, se_aceptan_pocos_por_minuto_de_todos_los_oyentes_juntos) {
    // The test clock replaces real waiting. The greetings are added by direct call, so they count
    // towards the same limit as those sent over HTTP.
    TiempoDePrueba t(1'000'000);
    for (int i = 0; i < voz::SALUDOS_POR_MINUTO; ++i) {
        t.reloj.avanzar(5);
        voz::agregar_saludo("", "hola " + std::to_string(i), std::nullopt);
    }
    // Written out with try and catch because the message has to be compared too. Reaching the line
    // after the call means that nothing was thrown, which is the failure.
    try {
        voz::agregar_saludo("", "uno más", std::nullopt);
        ADD_FAILURE() << "aceptado";
    } catch (const ErrorUsuario& e) {
        EXPECT_STREQ(e.what(), "Llegan demasiados saludos; prueba de nuevo en un minuto.");
    }
    // With N greetings accepted, the first came at second 5 and the last at 5N. After 36 seconds
    // more the first is 5N + 31 seconds old, so N must be at least 6 for it to be over a minute
    // old; a change to the limit has to keep this true.
    t.reloj.avanzar(36);  // the first one is now over a minute old
    EXPECT_NO_THROW(voz::agregar_saludo("", "ya pasó el minuto", std::nullopt));
}

TEST_F(Saludos, el_almacen_guarda_un_tope_y_descarta_primero_los_ya_emitidos) {
    TiempoDePrueba t(1'000'000);
    auto& reloj = t.reloj;
    for (size_t i = 0; i < voz::SALUDOS_GUARDADOS; ++i) {
        // With 11 seconds between them, a new greeting has at most five others in the minute
        // before it, at 11, 22, 33, 44 and 55 seconds.
        reloj.avanzar(11);  // under the rate
        ASSERT_EQ(voz::agregar_saludo("", "saludo " + std::to_string(i), std::nullopt),
                  long(i + 1));
    }
    reloj.avanzar(11);
    // All the stored greetings are still pending, so a full store refuses the new one and does not
    // drop one that nobody has heard.
    EXPECT_THROW(voz::agregar_saludo("", "no cabe", std::nullopt), ErrorUsuario);
    // Greeting 5 is marked and not the oldest, so that the checks below can tell dropping by state
    // from dropping by age.
    voz::cambiar_estado(5, "emitido", std::nullopt);
    reloj.avanzar(11);
    EXPECT_EQ(voz::agregar_saludo("", "ahora sí", std::nullopt), 201);  // a refusal takes no id
    Json lista = voz::lista_saludos();
    EXPECT_EQ(lista["saludos"].size(), voz::SALUDOS_GUARDADOS);
    for (auto& s : lista["saludos"]) EXPECT_NE(s["id"], 5);
}

TEST_F(Saludos, la_pagina_en_otra_direccion_solo_sirve_la_pagina_y_su_envio) {
    voz::PaginaOyentes pagina(Json{{"oyentes_direccion", "127.0.0.2"},
                                   {"oyentes_puerto", 0},
                                   {"oyentes_nombre", "radio.local"}});
    std::string base = "http://127.0.0.2:" + std::to_string(pagina.puerto());
    auto pedir = [&](const std::string& metodo, const std::string& ruta, const std::string& host,
                     const std::string& cuerpo = "") {
        plataforma::PeticionHttp p;
        p.metodo = metodo;
        p.url = base + ruta;
        p.cuerpo = cuerpo;
        // An empty host leaves the header to the HTTP client, which takes it from the address; a
        // name is sent with the port, as a browser would.
        if (!host.empty()) p.cabeceras = {{"Host", host + ":" + std::to_string(pagina.puerto())}};
        return plataforma::http_pedir(p).estado;
    };
    EXPECT_EQ(pedir("GET", "/oyentes", ""), 200);
    EXPECT_EQ(pedir("GET", "/oyentes", "radio.local"), 200);
    // The page answers to its address and to its configured name; a request for another host gets
    // a 403 even though it reached the right port.
    EXPECT_EQ(pedir("GET", "/oyentes", "otra.ejemplo"), 403);
    EXPECT_EQ(pedir("POST", "/oyentes/saludo", "", "{\"mensaje\": \"hola desde la red\"}"), 200);
    // The engine's routes stay on loopback.
    EXPECT_EQ(pedir("POST", "/api/saludos", "", "{}"), 403);
    // The greeting sent through the page is read back through the service, since both work on the
    // same store.
    EXPECT_EQ(cuerpo(voz.pedir("/api/saludos"))["saludos"][0]["mensaje"], "hola desde la red");
}

}  // namespace
}  // namespace ondivox::pruebas
