// Each section's own data and its request to the writer, against the fake voice service.
#include "sections/preparacion.h"

#include <gtest/gtest.h>

#include "announcer/instrucciones.h"
#include "announcer/presentadas.h"
#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "onair/sonando.h"
#include "sections/estado_prog.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/conduccion.h"
#include "tests/fakes/deezer_falso.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/hora_estacion.h"
#include "tests/fakes/musicbrainz_falso.h"
#include "tests/fakes/servicio_falso.h"
#include "tests/fakes/voz_mp3.h"
#include "tests/fakes/wikipedia_falsa.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

// Runs one section's preparation at a time and looks at both ends: the Seccion returned, and what
// the fake service received on the way. Members are built in the order declared and destroyed in
// reverse, so `limpio` is first in and last out.
class Preparacion : public ::testing::Test {
  protected:
    // Ten in the morning is relied on below: the greeting is corrected for it, and it is the hour
    // noted beside a recent text.
    Preparacion() { ir_a_la_hora(tiempo.reloj, 10, 0); }

    Seccion preparar(const std::string& seg, const Json& conf = Json::object()) {
        return preparar_seccion(seg, conf, cfg());
    }
    // The last request to the writer.
    Json pedido() {
        auto c = servicio.cuerpos("/api/redactar");
        return c.empty() ? Json(nullptr) : c.back();
    }
    std::string instrucciones() { return texto_de(pedido(), "instrucciones"); }
    // The reason a preparation had nothing to say, or "(dijo algo)".
    std::string motivo(const std::string& seg, const Json& conf = Json::object()) {
        // Only SinDatos becomes a reason; an unrelated exception goes through and fails the test,
        // so a broken service is not taken for a section with nothing to say.
        try {
            preparar(seg, conf);
        } catch (const SinDatos& e) {
            return e.what();
        }
        return "(dijo algo)";
    }

    EstadoLimpio limpio;
    AlmacenDePrueba almacen;
    ServicioFalso servicio;
    TiempoDePrueba tiempo;
};

// Ids 1 to 4: 1 is under review, 2 has neither text nor recording, 3 has both, 4 has only a
// recording. The lowest usable id wins, so 3 goes first.
TEST_F(Preparacion, el_saludo_pendiente_de_menor_id_y_su_grabacion_segun_usar_audio) {
    // The service keeps ids 1.. in order of arrival; 1 is held for review.
    servicio.agregar_saludo("En revisión", "x");
    servicio.agregar_saludo("", "", false);  // nothing to read at all
    long long con_audio = servicio.agregar_saludo("Hola a mi mamá", "hola mamá", true);
    long long solo_audio = servicio.agregar_saludo("", "", true, voz_mp3() + "oyente");
    // The list is served out of order, 4 before 3, so picking 3 shows that the id decides and not
    // the position.
    servicio.en("/api/saludos", [&](const PeticionRecibida&) {
        Json l = Json::array();
        for (long long id : {solo_audio, con_audio, 1LL, 2LL})
            l.push_back({{"id", id},
                         {"estado", id == 1 ? "revisar" : "pendiente"},
                         {"texto_ia", servicio.saludo(id)->texto_ia},
                         {"mensaje", servicio.saludo(id)->mensaje},
                         {"audio", servicio.saludo(id)->audio}});
        return RespuestaFalsa::json({{"saludos", l}, {"pendientes", 3}});
    });

    // Without usar_audio the text is voiced.
    Seccion s = preparar("saludos");
    EXPECT_EQ(s.texto, "Hola a mi mamá");
    EXPECT_EQ(s.meta, (Json{{"saludo_id", con_audio}, {"texto", "Hola a mi mamá"}}));
    EXPECT_EQ(servicio.cuerpos("/api/tts").back()["texto"], "Hola a mi mamá");
    EXPECT_EQ(ruta_de_texto(s.ruta).parent_path(), DIRS.at("audios"));
    EXPECT_EQ(servicio.cuerpos("/api/redactar").size(), 0u);  // read as the listener wrote it

    // With it, the listener's recording goes.
    s = preparar("saludos", {{"usar_audio", true}});
    EXPECT_EQ(s.texto, "Hola a mi mamá");
    EXPECT_EQ(ruta_de_texto(s.ruta),
              DIRS.at("audios") / ("saludo_" + std::to_string(con_audio) + ".mp3"));
    // Still the one voicing from before: the recording is fetched to a file named after its id,
    // and no speech is made.
    EXPECT_EQ(servicio.cuerpos("/api/tts").size(), 1u);

    // Once that greeting is aired, the one with only a recording is next.
    servicio.en("/api/saludos",
                RespuestaFalsa::json({{"saludos", Json::array({{{"id", solo_audio},
                                                                {"estado", "pendiente"},
                                                                {"texto_ia", ""},
                                                                {"mensaje", ""},
                                                                {"audio", true}}})}}));
    // `usar_audio` is off here, yet the recording goes because there is no text to voice; a fixed
    // phrase in brackets stands in for it.
    s = preparar("saludos");
    EXPECT_EQ(s.texto, "(audio del oyente)");
    EXPECT_EQ(s.meta["texto"], "(audio del oyente)");
    EXPECT_EQ(leer(ruta_de_texto(s.ruta)), voz_mp3() + "oyente");

    servicio.en("/api/saludos", RespuestaFalsa::json({{"saludos", Json::array()}}));
    EXPECT_EQ(motivo("saludos"),
              "no hay saludos por leer (los marcados «Revisar» esperan tu aprobación).");
}

TEST_F(Preparacion, lectores_de_listas_ante_datos_sueltos) {
    // Id 3 appears twice and keeps its order of arrival; an entry with no id sorts ahead of them.
    // Left out are id 2, already aired, id 1, whose message is a number and so no text, and the
    // plain string, which is no record.
    Json saludos = {{"saludos",
                     {{{"id", 7}, {"estado", "pendiente"}, {"mensaje", "siete"}},
                      {{"estado", "pendiente"}, {"mensaje", "sin id"}},
                      {{"id", 3}, {"estado", "pendiente"}, {"texto_ia", "tres"}},
                      {{"id", 3}, {"estado", "pendiente"}, {"audio", true}},
                      {{"id", 2}, {"estado", "emitido"}, {"mensaje", "dos"}},
                      {{"id", 1}, {"estado", "pendiente"}, {"mensaje", 5}},
                      "no es un saludo"}}};
    std::vector<std::string> orden;
    for (auto& s : _saludos_por_leer(saludos))
        orden.push_back(texto(campo(s, "id")) + texto_de(s, "texto_ia") + texto_de(s, "mensaje"));
    EXPECT_EQ(orden, (std::vector<std::string>{"sin id", "3tres", "3", "7siete"}));
    EXPECT_TRUE(_saludos_por_leer(Json::array()).empty());

    Json oyentes = {{{"nombre", " Luis "}, {"fecha", "1990-03-15"}, {"de", " Ana "}},
                    {{"nombre", "Marta"}, {"fecha", "03-15"}, {"de", "  "}},
                    {{"nombre", "  "}, {"fecha", "03-15"}},
                    {{"nombre", "Pedro"}, {"fecha", "1990-03-16"}},
                    {{"nombre", "Sin fecha"}},
                    "Nadie"};
    // Only month and day are compared, so 1990-03-15 and 03-15 both match. Names are trimmed, a
    // blank `de` adds no "de parte de", and entries without a name, without a date or that are no
    // record are skipped.
    EXPECT_EQ(_oyentes_de_hoy(oyentes, "03-15"), "Luis (de parte de Ana), Marta");
    EXPECT_EQ(_oyentes_de_hoy(nullptr, "03-15"), "");

    // `hasta` is inclusive: an announcement ending 2025-06-15 is still read that day. Empty or
    // null means no end, a missing `activo` means on, and a text of only spaces is dropped.
    Json avisos = {{{"texto", "hoy"}, {"hasta", "2025-06-15"}},
                   {{"texto", "ayer"}, {"hasta", "2025-06-14"}},
                   {{"texto", "apagado"}, {"activo", false}},
                   {{"texto", "sin fin"}, {"hasta", ""}},
                   {{"texto", "   "}},
                   {{"texto", "encendido"}, {"activo", true}, {"hasta", nullptr}}};
    std::vector<std::string> vigentes;
    for (auto& a : _avisos_vigentes(avisos, "2025-06-15")) vigentes.push_back(texto_de(a, "texto"));
    EXPECT_EQ(vigentes, (std::vector<std::string>{"hoy", "sin fin", "encendido"}));

    // The mark goes together with its colon and the spaces around; a second colon belongs to the
    // reason ("a: b"). With no colon there is no reason to extract, so the trimmed text itself is
    // returned.
    EXPECT_EQ(_motivo_sin_datos("SIN_DATOS: no hay partidos hoy"), "no hay partidos hoy");
    EXPECT_EQ(_motivo_sin_datos("SIN_DATOS:a: b "), "a: b");
    EXPECT_EQ(_motivo_sin_datos(" SIN_DATOS "), "SIN_DATOS");
}

TEST_F(Preparacion, cumpleanos_de_oyentes_de_hoy_con_quien_los_saluda) {
    // Taken from the test clock so that the birthdays fall on its day, whatever the date; one
    // entry carries a year and the other does not.
    std::string hoy = now().formato("%m-%d");
    Json conf = {{"lista",
                  {{{"nombre", "Luis"}, {"fecha", "1990-" + hoy}, {"de", "Ana"}},
                   {{"nombre", "Eva"}, {"fecha", hoy}}}}};
    preparar("cumple_oyentes", conf);
    EXPECT_EQ(pedido()["tipo"], "cumple_oyentes");
    EXPECT_EQ(instrucciones(), instruccion_sec("cumple_oyentes") + " Luis (de parte de Ana), Eva");
    conf["lista"] = Json::array({{{"nombre", "Luis"}, {"fecha", "1990-01-01"}}});
    EXPECT_EQ(motivo("cumple_oyentes", conf), "hoy no cumple años ningún oyente de la lista.");
}

TEST_F(Preparacion, los_avisos_vigentes_se_turnan_y_el_horoscopo_va_de_tres_en_tres) {
    Momento n = now();
    // Today's date is still valid and yesterday's is not, which leaves three in rotation: the
    // fourth preparation comes back to "Uno".
    Json conf = {{"lista",
                  {{{"texto", " Uno "}, {"hasta", n.fecha()}},
                   {{"texto", "Caducado"}, {"hasta", n.mas_dias(-1).fecha()}},
                   {{"texto", "Dos"}},
                   {{"texto", "Tres"}, {"activo", true}}}}};
    std::vector<std::string> leidos;
    for (int i = 0; i < 4; ++i) {
        preparar("avisos", conf);
        leidos.push_back(instrucciones().substr(instruccion_sec("avisos").size() + 1));
    }
    EXPECT_EQ(leidos, (std::vector<std::string>{"Uno", "Dos", "Tres", "Uno"}));
    EXPECT_EQ(pedido()["tipo"], "aviso");
    EXPECT_EQ(motivo("avisos", {{"lista", Json::array()}}), "no hay avisos vigentes.");

    std::vector<std::string> signos;
    // Twelve signs in threes make four groups, so the fifth preparation is back at Aries.
    for (int i = 0; i < 5; ++i) {
        preparar("horoscopo");
        signos.push_back(instrucciones().substr(instruccion_sec("horoscopo").size() + 1));
    }
    EXPECT_EQ(signos,
              (std::vector<std::string>{
                  "Aries, Tauro y Géminis", "Cáncer, Leo y Virgo", "Libra, Escorpio y Sagitario",
                  "Capricornio, Acuario y Piscis", "Aries, Tauro y Géminis"}));
    // The positions live in memory: a new engine starts over.
    PROG.poner({});
    // Without the reset this would be the second group, Cáncer, Leo y Virgo, since the fifth call
    // had already used the first.
    preparar("horoscopo");
    EXPECT_EQ(instrucciones(), instruccion_sec("horoscopo") + " Aries, Tauro y Géminis");
}

// What each section sends the writer beside its kind.
TEST_F(Preparacion, los_campos_propios_de_cada_seccion) {
    struct Caso {
        std::string seg;
        Json conf;
        Json esperado;  // fields of the request that must hold these values
    };
    // Empty or zero falls back to a default: `umbral` 0 and "" both become 70, and an empty
    // `ligas` becomes ecu.1. A number typed as text, "55", is sent as the number 55.
    std::vector<Caso> casos = {
        {"lluvia", {{"umbral", 0}}, {{"tipo", "lluvia"}, {"umbral", 70}}},
        {"lluvia", {{"umbral", ""}}, {{"umbral", 70}}},
        {"lluvia", {{"umbral", "55"}}, {{"umbral", 55}}},
        {"futbol", {{"ligas", Json::array()}}, {{"tipo", "futbol"}, {"ligas", {"ecu.1"}}}},
        {"futbol", {{"ligas", {"esp.1", "eng.1"}}}, {{"ligas", {"esp.1", "eng.1"}}}},
        {"frase",
         Json::object(),
         {{"tipo", "frase"},
          {"segundos", 18},
          {"estilo", "enérgico"},
          {"instrucciones", instruccion_sec("frase")}}},
        {"cumple_artistas", {{"segundos", 25}}, {{"tipo", "cumple_artistas"}, {"segundos", 25}}},
        {"frase", {{"segundos", 0}}, {{"segundos", 40}}},  // the announcer's
    };
    // An empty announcer style is replaced on the way out: the request is expected to say
    // "enérgico".
    cambiar_cfg([](Json& c) { c["auto"]["estilo"] = ""; });
    for (auto& c : casos) {
        // The saved change would stay in force for a case after it, so this one comes last. A
        // missing `segundos` gave 18 earlier; an explicit 0 hands over to the announcer's 40.
        if (c.esperado.contains("segundos") && c.esperado["segundos"] == 40)
            cambiar_cfg([](Json& a) { a["auto"]["segundos"] = 40; });
        preparar(c.seg, c.conf);
        Json p = pedido();
        // Fields absent from the request read as null here, so a missing one fails the comparison
        // instead of throwing.
        for (auto& [k, v] : c.esperado.items()) EXPECT_EQ(p[k], v) << c.seg << " " << k;
        EXPECT_EQ(p["fecha"], now().fecha());
        EXPECT_FALSE(p.contains("ligas") && c.seg != "futbol") << c.seg;
    }
}

TEST_F(Preparacion, el_texto_se_corrige_se_voza_y_entra_en_los_recientes) {
    // The writer's text is fitted to the hour (10:00) and its unfinished end cut.
    servicio.redactar("Buenas noches, hoy la frase es de Borges y vale la pena. Y ahora");
    // Newest first, with one text of another section in between: `evitar` takes the first three
    // under the same `pista`, f1, f2 and f3, passing over "clima" and leaving f4 out.
    AUTO.con([](EstadoAuto& a) {
        a.textos = Json::array({{{"texto", "f1"}, {"pista", "Frase del día"}},
                                {{"texto", "clima"}, {"pista", "Clima"}},
                                {{"texto", "f2"}, {"pista", "Frase del día"}},
                                {{"texto", "f3"}, {"pista", "Frase del día"}},
                                {{"texto", "f4"}, {"pista", "Frase del día"}}});
    });
    Seccion s = preparar("frase", {{"modo", "despues"}});
    EXPECT_EQ(s.texto, "Buenos días, hoy la frase es de Borges y vale la pena.");
    EXPECT_EQ(pedido()["evitar"], Json({"f1", "f2", "f3"}));
    Json tts = servicio.cuerpos("/api/tts").back();
    EXPECT_EQ(tts["texto"], s.texto);
    EXPECT_EQ(tts["compacto"], false);  // silences kept for a file played after the song
    Json textos = AUTO.copia().textos;
    EXPECT_EQ(textos[0], (Json{{"hora", "10:00"}, {"texto", s.texto}, {"pista", "Frase del día"}}));

    preparar("frase");  // "entre" when the mode is empty
    EXPECT_EQ(servicio.cuerpos("/api/tts").back()["compacto"], true);
    EXPECT_EQ(AUTO.copia().textos.size(), 7u);
}

TEST_F(Preparacion, la_negativa_sin_datos_del_redactor_y_los_demas_fallos) {
    // Two kinds of refusal part here: one says there is no data and becomes SinDatos with its
    // reason, the other is a 500 and becomes ErrorUsuario with the service's message.
    servicio.encolar("/api/redactar", ServicioFalso::sin_datos("no hay partidos hoy"));
    EXPECT_EQ(motivo("futbol"), "no hay partidos hoy");
    servicio.encolar("/api/redactar", ServicioFalso::fallo(500, "Otro problema"));
    EXPECT_THROW(
        {
            try {
                preparar("futbol");
            } catch (const ErrorUsuario& e) {
                // The message is checked inside, then the exception is thrown again so that
                // EXPECT_THROW still sees its type.
                EXPECT_STREQ(e.what(), "Otro problema");
                throw;
            }
        },
        ErrorUsuario);
    // Neither reached the recent texts nor made a voice.
    EXPECT_EQ(AUTO.copia().textos.size(), 0u);
    EXPECT_EQ(servicio.cuantas("/api/tts"), 0u);
}

TEST_F(Preparacion, el_tema_del_turno_gana_al_de_la_seccion) {
    // The persona is saved first because the shift below points to it by id and takes its style,
    // "sereno".
    guardar_json("personas",
                 Json::array({{{"id", "p1"}, {"nombre", "Sara"}, {"estilo", "sereno"}}}));
    std::string instruccion_tema =
        "Habla del tema del programa: Jazz de los 50. Comparte un comentario o un dato interesante "
        "y actual sobre ese tema, breve y con entusiasmo, sin inventar cifras, nombres ni "
        "resultados.";
    preparar("tema", {{"tema", " Jazz de los 50 "}});
    EXPECT_EQ(pedido()["tipo"], "libre");
    EXPECT_EQ(instrucciones(), instruccion_tema);

    cambiar_cfg([](Json& c) {
        // Runs on all seven weekdays from 00:00 to 23:59, so the shift holds at the test's 10:00
        // whatever day the clock shows.
        c["turnos"] = {{"activo", true},
                       {"lista",
                        {{{"persona_id", "p1"},
                          {"dias", {0, 1, 2, 3, 4, 5, 6}},
                          {"desde", "00:00"},
                          {"hasta", "23:59"},
                          {"tema", std::string(200, 'x')}}}}};
    });
    preparar("tema", {{"tema", "Jazz"}});
    // The search wants the shift's letters right before the fixed wording, where "Jazz" would
    // stand had the section's theme won.
    EXPECT_NE(instrucciones().find(std::string(160, 'x') + ". Comparte"), std::string::npos);
    EXPECT_EQ(pedido()["estilo"], "sereno");  // the shift's persona speaks

    // A theme of only spaces counts as none; the section's is empty too, so nothing is left to
    // talk about.
    cambiar_cfg([](Json& c) { c["turnos"]["lista"][0]["tema"] = " "; });
    EXPECT_EQ(motivo("tema", {{"tema", ""}}), "este turno no tiene «Tema del programa».");
}

TEST_F(Preparacion, los_segmentos_del_locutor_los_escribe_su_compositor) {
    // The composer looks up the artist of a presentation: every lookup stays on loopback.
    MusicBrainzFalso musicbrainz;
    WikipediaFalsa wikipedia;
    DeezerFalso deezer;
    auto hecha = [&](const std::string& seg, const Json& conf) {
        return conducir(tiempo.reloj, [&] { return preparar(seg, conf); });
    };
    servicio.redactar("El clima de hoy es templado.");
    Seccion s = hecha("clima", {{"modo", "entre"}, {"segundos", 25}});
    EXPECT_EQ(s.texto, "El clima de hoy es templado.");
    EXPECT_EQ(ruta_de_texto(s.ruta).parent_path(), DIRS.at("audios"));
    EXPECT_EQ(s.meta, Json::object());
    EXPECT_EQ(pedido()["tipo"], "clima");
    EXPECT_EQ(pedido()["segundos"], 25);
    EXPECT_TRUE(instrucciones().starts_with(instruccion_sec("clima"))) << instrucciones();

    // The next song presented moments ago: nothing to say, unless aired by hand.
    Json sig = {{"artista", "Leo"}, {"titulo", "Hola"}};
    SONANDO.con([&](Sonando& x) {
        x.ok = true;
        x.siguiente = sig;
    });
    // The song must be both the next one and noted as presented for the refusal below; the same
    // `sig` serves for both.
    anotar_presentada(sig);
    size_t pedidos = servicio.cuantas("/api/redactar");
    EXPECT_EQ(motivo("presentar"), "«Hola» ya tiene su presentación");
    EXPECT_EQ(servicio.cuantas("/api/redactar"), pedidos);
    // By hand the same song is presented again: the flag lifts the refusal, and this time the
    // request goes out.
    hecha("presentar", {{"_a_mano", true}});
    EXPECT_EQ(pedido()["tipo"], "presentar");
    EXPECT_EQ(pedido()["sig_titulo"], "Hola");
    // A test of a section airs nothing.
    EXPECT_EQ(leer_json("historial", Json::array()), Json::array());
}

}  // namespace
}  // namespace ondivox::pruebas
