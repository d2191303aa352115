/*
 * Tests the RadioBoss client over real local connections: how a request is encoded, how a reply is
 * cleaned, and which operator message each failure gives. The general calls go to a plain server
 * whose reply each test sets, so broken bytes, errors, silence and refused connections can be
 * produced at will. The last two tests use the RadioBoss simulator instead, to check the password
 * and the effect of each operation on its state. A helper turns the thrown error into text, so
 * that messages can be compared whole.
 */
#include "onair/radioboss.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/errores.h"
#include "core/historial.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/servidor_falso.h"

namespace ondivox {
namespace {

using pruebas::AlmacenDePrueba;
using pruebas::RadioBossSimulado;
using pruebas::RespuestaFalsa;
using pruebas::ServidorFalso;

// The "&" makes the password differ as typed and as sent (s3creta%26clave), so a check for one
// form would miss the other.
const std::string CLAVE = "s3creta&clave";

Json conf_de(const ServidorFalso& s) {
    Json c = CFG_DEF;
    c["rb_host"] = "127.0.0.1";
    c["rb_port"] = std::to_string(s.puerto());
    c["rb_pass"] = CLAVE;
    return c;
}

// Only ErrorUsuario is turned into text; another exception escapes and fails the test. The fixed
// text for no error cannot match an expected message.
std::string mensaje(const std::function<void()>& f) {
    try {
        f();
    } catch (const ErrorUsuario& e) {
        return e.what();
    }
    return "(sin error)";
}

TEST(Rb, ConsultaConLaClavePrimeroYTodoCodificado) {
    ServidorFalso s;
    s.por_defecto([](auto&) { return RespuestaFalsa::texto("OK"); });
    struct Caso {
        std::string valor, codificado;
    } casos[] = {
        {"a b", "a%20b"},
        {"C:/x", "C%3A%2Fx"},
        {"Rock & Pop", "Rock%20%26%20Pop"},
        {"Maná ñ", "Man%C3%A1%20%C3%B1"},
        {"1+1=2?#", "1%2B1%3D2%3F%23"},
        {"-._~AZaz09", "-._~AZaz09"},
    };
    // Parameter names are encoded like values, a space becomes %20 and never "+", and other text
    // goes byte by byte in UTF-8: "á" is C3 A1, sent as %C3%A1. The password comes first and the
    // rest keep the order given.
    for (auto& c : casos) {
        EXPECT_EQ(
            rb(conf_de(s), {{"action", "inserttrack"}, {"file name", c.valor}, {"pos", "-2"}}),
            "OK");
        EXPECT_EQ(s.peticiones().back().consulta,
                  "pass=s3creta%26clave&action=inserttrack&file%20name=" + c.codificado + "&pos=-2")
            << c.valor;
    }
    EXPECT_EQ(s.peticiones().back().ruta, "/");
}

TEST(Rb, RespuestaEnUtf8ConReemplazoYSinMarcaDeOrden) {
    ServidorFalso s;
    std::string cuerpo;
    s.por_defecto([&](auto&) { return RespuestaFalsa::texto(cuerpo); });
    // Split in two because "b" is a hex digit and would be read as part of the escape. FF is never
    // valid in UTF-8 and C3 lacks its second byte, so each becomes one replacement character.
    cuerpo =
        "a\xFF"
        "b\xC3";
    EXPECT_EQ(rb(conf_de(s), {}),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    cuerpo = "\xEF\xBB\xBF<Info/>\r\n";
    EXPECT_EQ(rb(conf_de(s), {}), "<Info/>\r\n");
}

// Every failure gives one of the two operator messages, never the password (as typed or as
// sent), also once written to the history.
TEST(Rb, FallosConSusMensajesYSinLaClave) {
    AlmacenDePrueba almacen;
    ServidorFalso s;
    const std::string no_responde =
        "No responde RadioBoss en 127.0.0.1:" + std::to_string(s.puerto()) +
        ". Revisa que la API de control remoto esté activada.";
    // Each "ñ" takes two bytes. RadioBoss's text is cut at 150 characters: 7 for "error: " plus
    // 143, where a cut by bytes would keep fewer and could split one.
    auto enes = [](int n) {
        std::string t;
        for (int i = 0; i < n; ++i) t += "ñ";
        return t;
    };
    struct Caso {
        const char* nombre;
        RespuestaFalsa respuesta;
        std::string esperado;
    } casos[] = {
        {"colgó", RespuestaFalsa::cortar(), no_responde},
        {"estado sin cuerpo", RespuestaFalsa::texto("", 500), "RadioBoss respondió: 500"},
        {"clave errónea", RespuestaFalsa::texto("E001: Wrong password", 401),
         "RadioBoss respondió: E001: Wrong password"},
        {"error con blancos", RespuestaFalsa::texto("  \r\nERROR: bad id\r\n"),
         "RadioBoss respondió: ERROR: bad id"},
        {"error largo, por caracteres", RespuestaFalsa::texto("error: " + enes(300)),
         "RadioBoss respondió: error: " + enes(143)},
        {"eco de la clave", RespuestaFalsa::texto("Error: pass=s3creta%26clave (s3creta&clave)"),
         "RadioBoss respondió: Error: pass=*** (***)"},
        {"eco de la clave al final del corte",
         RespuestaFalsa::texto("error: " + std::string(140, '.') + CLAVE, 403),
         "RadioBoss respondió: error: " + std::string(140, '.') + "***"},
    };
    // The last case shows that the password is masked before the cut: 7 + 140 characters plus
    // "***" make exactly 150. Cutting first would leave "s3c", which no longer matches the
    // password and would be shown.
    for (auto& c : casos) {
        s.por_defecto([&](auto&) { return c.respuesta; });
        std::string m = mensaje([&] { rb(conf_de(s), {{"action", "mic"}}); });
        EXPECT_EQ(m, c.esperado) << c.nombre;
        log("Locución", "prueba", "ahora_encima", false, m);
    }
    // A refused connection must read the same as one that is cut off without a reply.
    s.rechazar();
    std::string m = mensaje([&] { rb(conf_de(s), {{"action", "mic"}}); });
    EXPECT_EQ(m, no_responde);
    log("Locución", "prueba", "ahora_encima", false, m);

    std::string historial = pruebas::leer(almacen.raiz() / "historial.json");
    // Proves that the history was written; otherwise the search for the password below would pass
    // on an empty file. "s3creta" begins both forms of it.
    EXPECT_NE(historial.find("RadioBoss"), std::string::npos);
    EXPECT_EQ(historial.find("s3creta"), std::string::npos);
}

// The client counts ESPERA_RB to connect and ESPERA_RB of silence: a peer that never answers
// is given up after the one, at most both, never the client's longer defaults.
TEST(Rb, SilencioEsNoResponder) {
    ServidorFalso s;
    s.por_defecto([](auto&) { return RespuestaFalsa::callar(); });
    auto inicio = std::chrono::steady_clock::now();
    // rfind with position 0 gives 0 only when the message starts with this text, so the port need
    // not be spelled out.
    EXPECT_EQ(mensaje([&] {
                  rb(conf_de(s), {{"action", "playbackinfo"}});
              }).rfind("No responde RadioBoss en 127.0.0.1:", 0),
              0u);
    double segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    // The lower bound shows that the client really waited, with half a second of tolerance; the
    // upper one allows both waits and 4 s for a slow machine.
    EXPECT_GE(segundos, ESPERA_RB - 0.5);
    EXPECT_LT(segundos, 2 * ESPERA_RB + 4);
}

TEST(Rb, ClaveProtegidaSeEnviaEnClaroYErroneaSeRechaza) {
    RadioBossSimulado sim;
    EXPECT_EQ(mensaje([&] { rb_microfono(sim.conf_con_clave("otra")); }),
              "RadioBoss respondió: E001: Wrong password");
    // Changes only the wording of the refusal: an error text without a status must fail just like
    // the E001 reply.
    sim.poner_rechazo(RespuestaFalsa::texto("Error: wrong password"));
    EXPECT_EQ(mensaje([&] { rb_microfono(sim.conf_con_clave("")); }),
              "RadioBoss respondió: Error: wrong password");
    EXPECT_FALSE(rb_microfono(sim.conf()));
}

TEST(Rb, OperacionesSobreElSimulador) {
    RadioBossSimulado sim;
    Json c = sim.conf();
    sim.poner_lista({{"C:\\a.mp3", 60'000}, {"C:\\b.mp3", 60'000}});
    sim.reproducir();

    rb_poner_microfono(c, true);
    EXPECT_TRUE(rb_microfono(c));
    rb_poner_microfono(c, false);
    EXPECT_FALSE(rb_microfono(c));

    // The new track must come next, ahead of the rest of the list, so that the skip below lands on
    // it.
    rb_insertar_pista(c, "C:\\voz.mp3");
    EXPECT_EQ(sim.reproduccion().siguiente, "C:\\voz.mp3");
    rb_siguiente(c);
    EXPECT_EQ(sim.reproduccion().archivo, "C:\\voz.mp3");
    EXPECT_NE(rb_reproduccion(c).find("FILENAME=\"C:\\voz.mp3\""), std::string::npos);

    std::vector<std::string> ques;
    for (auto& p : sim.pedidos()) ques.push_back(p.que);
    // Each operation costs one request; setting the microphone and reading it share the "mic"
    // action, hence four in a row.
    EXPECT_EQ(ques, (std::vector<std::string>{"mic", "mic", "mic", "mic", "inserttrack", "next",
                                              "playbackinfo"}));
    EXPECT_EQ(sim.pedidos("inserttrack")[0].parametro("pos"), "-2");
}

}  // namespace
}  // namespace ondivox
