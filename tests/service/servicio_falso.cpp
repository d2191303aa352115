// The fake voice service itself: later tests of the whole announcer rely on its defaults, its
// greetings and its scripting, so they are held to what the real service does.
#include "tests/fakes/servicio_falso.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/errores.h"
#include "onair/duracion_mp3.h"
#include "platform/http.h"
#include "platform/sistema.h"
#include "service/cliente.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/voz_mp3.h"

namespace ondivox::pruebas {
namespace {

// Catches only the operator's error. Any other exception leaves the helper and fails the test, so
// a generic failure cannot pass for an expected message.
std::string mensaje_del_falso(const std::function<void()>& pedir) {
    try {
        pedir();
    } catch (const ErrorUsuario& e) {
        return e.what();
    }
    return "(nada)";
}

TEST(ServicioFalso, cada_ruta_responde_sin_preparar_nada) {
    // The sample voice is checked before it is used as the expected download, so a bad sample
    // shows up here and not as a fault of the route.
    auto d = duracion_mp3_de(voz_mp3());
    ASSERT_TRUE(d.has_value());
    EXPECT_NEAR(*d, 1.0, 0.1);  // seconds of real speech-like frames

    ServicioFalso f;
    CarpetaTemporal t;
    // A null voz_id must be accepted: the field is there but names no voice.
    srv_descargar("/api/tts", Json{{"texto", "Hola"}, {"voz_id", nullptr}}, t.ruta() / "v.mp3");
    EXPECT_TRUE(leer(t.ruta() / "v.mp3") == voz_mp3());
    Json r = srv("/api/redactar", Json{{"tipo", "clima"}});
    EXPECT_TRUE(r["texto"].is_string() && !r["texto"].get<std::string>().empty());
    EXPECT_TRUE(r["motor"].is_string());
    Json voces = srv("/api/voces");
    ASSERT_TRUE(voces.is_array());
    EXPECT_FALSE(voces.empty());
    EXPECT_EQ(
        srv("/api/saludos"),
        (Json{{"saludos", Json::array()}, {"pendientes", 0}, {"url", "/saludos/radio-prueba"}}));
    EXPECT_EQ(f.cuantas("/api/tts"), 1u);
    // One request for each of the four calls above: tts, redactar, voces and saludos.
    EXPECT_EQ(f.peticiones().size(), 4u);
}

TEST(ServicioFalso, los_saludos_cambian_de_estado_y_dan_su_grabacion) {
    ServicioFalso f;
    // The identifier returned is kept, since the requests below name the greeting by it. This one
    // has a written message and no recording; the next has a recording and an empty message.
    long long leido = f.agregar_saludo("Saludos a Marta en su día.", "saluden a marta");
    long long grabado = f.agregar_saludo("Un oyente manda su voz.", "", true);
    Json lista = srv("/api/saludos");
    EXPECT_EQ(lista["pendientes"], 2);
    // The list keeps the order of adding, so the second greeting is at index 1, and it starts out
    // as pending.
    EXPECT_EQ(lista["saludos"][1], (Json{{"id", grabado},
                                         {"estado", "pendiente"},
                                         {"texto_ia", "Un oyente manda su voz."},
                                         {"mensaje", ""},
                                         {"audio", true}}));

    // Marking a greeting as broadcast also stores the text that was read, and takes it out of the
    // pending count, which falls from 2 to 1.
    srv("/api/saludos/estado",
        Json{{"id", leido}, {"estado", "emitido"}, {"texto", "Saludos a Marta."}});
    EXPECT_EQ(f.saludo(leido)->estado, "emitido");
    EXPECT_EQ(f.saludo(leido)->texto_leido, "Saludos a Marta.");
    EXPECT_EQ(srv("/api/saludos")["pendientes"], 1);

    CarpetaTemporal t;
    srv_descargar("/api/saludos/audio", Json{{"id", grabado}}, t.ruta() / "a.mp3");
    EXPECT_TRUE(leer(t.ruta() / "a.mp3") == voz_mp3());
    // This greeting exists but was added without audio, so it gets a different message from the
    // unknown identifier further down.
    EXPECT_EQ(mensaje_del_falso([&] {
                  srv_descargar("/api/saludos/audio", Json{{"id", leido}}, t.ruta() / "b");
              }),
              "Este saludo no tiene audio.");
    EXPECT_EQ(mensaje_del_falso([&] {
                  srv("/api/saludos/estado", Json{{"id", 99}, {"estado", "emitido"}});
              }),
              "Saludo no encontrado.");
}

TEST(ServicioFalso, se_guion_por_ruta_y_valida_como_el_real) {
    ServicioFalso f;
    // Queued replies are used up first, one per request and in the order they were queued. Only
    // the third request therefore reaches the text set with redactar.
    f.encolar("/api/redactar", ServicioFalso::sin_datos("no hay avisos"));
    f.encolar("/api/redactar", ServicioFalso::redactado("Primero."));
    f.redactar("Texto fijo.", "Redactor propio");
    EXPECT_EQ(mensaje_del_falso([] { srv("/api/redactar"); }), "SIN_DATOS: no hay avisos");
    EXPECT_EQ(srv("/api/redactar")["texto"], "Primero.");
    EXPECT_EQ(srv("/api/redactar")["motor"], "Redactor propio");
    // A reply set with en comes before the text of redactar without erasing it: por_defecto
    // removes the first, and "Texto fijo." is back.
    f.en("/api/redactar", RespuestaFalsa::json(Json{{"texto", "otro"}, {"motor", "x"}}));
    EXPECT_EQ(srv("/api/redactar")["texto"], "otro");
    f.por_defecto("/api/redactar");
    EXPECT_EQ(srv("/api/redactar")["texto"], "Texto fijo.");

    // The service's own checks: a missing field, an unknown route, a body that is no object.
    EXPECT_EQ(mensaje_del_falso([] { srv("/api/tts"); }).rfind("[{", 0), 0u);
    EXPECT_EQ(mensaje_del_falso([] { srv("/api/otra"); }), "Not Found");
    // Built by hand, because srv sends an object with the envelope and cannot produce a body that
    // is an array or a GET.
    plataforma::PeticionHttp p;
    p.metodo = "POST";
    p.url = f.url() + "/api/voces";
    p.cuerpo = "[1]";
    EXPECT_EQ(plataforma::http_pedir(p).estado, 422);
    // The same request is reused, so its body has to be cleared when the method changes.
    p.metodo = "GET";
    p.cuerpo.clear();
    EXPECT_EQ(plataforma::http_pedir(p).estado, 405);

    // Another thread's requests can be waited for by route.
    std::thread otro([] { srv("/api/voces"); });
    // The count is 3 because the two refused requests above went to this route as well. This must
    // not be an ASSERT: it would leave the test before the join, and destroying a thread not yet
    // joined ends the program.
    EXPECT_TRUE(f.esperar("/api/voces", 3));
    otro.join();
    // No fourth request is coming, so the short limit keeps this check from waiting long.
    EXPECT_FALSE(f.esperar("/api/voces", 4, std::chrono::milliseconds(50)));
}

TEST(ServicioFalso, devuelve_la_direccion_del_servicio_como_estaba) {
    // Read before the fake exists. The inner block ends the fake's life, so the last check sees
    // what its destructor put back.
    auto antes = plataforma::variable("ONDIVOX_SERVICIO_URL");
    {
        ServicioFalso f;
        EXPECT_EQ(plataforma::variable("ONDIVOX_SERVICIO_URL"), f.url());
    }
    EXPECT_EQ(plataforma::variable("ONDIVOX_SERVICIO_URL"), antes);
}

}  // namespace
}  // namespace ondivox::pruebas
