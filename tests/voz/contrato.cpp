// The voice service as the engine reaches it: each route over real HTTP on loopback, its
// replies, and its refusals.
#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/base64.h"
#include "core/lectura.h"
#include "core/rutas.h"
#include "onair/duracion_mp3.h"
#include "platform/sistema.h"
#include "service/voz.h"
#include "tests/voz/servicio_en_marcha.h"
#include "voz/habla.h"
#include "voz/sonido.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

// Sends requests to a running voice service and judges the replies by status, by message and by
// measuring the sound. Returned MP3s are saved to disk, where the engine's duration reader, mpg123
// and ffmpeg work on them by path. When one of the two external programs is missing, the test is
// skipped from that point on, after the checks that don't need it. One test turns the direction
// round and lets the engine's own voice code call the service through an environment variable.
const char* const FRASE_25 =
    "Buenas tardes, estás escuchando la radio de tu ciudad, con la mejor música, las noticias "
    "del día y la compañía de siempre, aquí contigo hasta la noche.";

// A reply that isn't JSON gives a null value, so the comparison with the expected message fails
// and shows it, with no exception on the way.
Json detalle(const plataforma::RespuestaHttp& r) {
    auto v = analizar_json(r.cuerpo);
    return v ? campo(*v, "detail") : Json();
}

// A name used twice in the same folder replaces the earlier file, so sounds that are to be
// compared need different names.
fs::path guardar(const fs::path& carpeta, const std::string& nombre, const std::string& bytes) {
    fs::path p = carpeta / nombre;
    escribir_atomico(p, bytes);
    return p;
}

// gtest builds the fixture anew for each test, so each has its own VozEnMarcha, alive until the
// test ends.
class Contrato : public ::testing::Test {
  protected:
    VozEnMarcha voz;
};

TEST_F(Contrato, tts_da_un_mp3_de_44100_hz_a_la_sonoridad_fijada) {
    auto r = voz.pedir("/api/tts", {{"texto", std::string("[alegre] ") + FRASE_25},
                                    {"voz_id", nullptr},
                                    {"ganancia", 0},
                                    {"compacto", true}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(r.cabecera("content-type"), "audio/mpeg");
    // An MPEG-1 Layer III frame header at 44.1 kHz: sync, version 1, layer III, rate index 0.
    ASSERT_GT(r.cuerpo.size(), 4u);
    // The first byte must already be the frame sync, so a tag placed in front of the sound, such
    // as ID3, would fail here.
    EXPECT_EQ(static_cast<unsigned char>(r.cuerpo[0]), 0xff);
    // The mask drops the lowest bit, which only says whether the frame has a checksum: 0xfa and
    // 0xfb both pass. The other bits are the rest of the sync, the version and the layer.
    EXPECT_EQ(static_cast<unsigned char>(r.cuerpo[1]) & 0xfe, 0xfa);
    // The shift skips the padding and private bits, which may differ from frame to frame; the two
    // bits left are the rate index.
    EXPECT_EQ((static_cast<unsigned char>(r.cuerpo[2]) >> 2) & 3, 0);

    fs::path mp3 = guardar(voz.datos(), "voz.mp3", r.cuerpo);
    auto s = medir_con_ffmpeg(mp3);
    // Skipping returns from the test here, but a failure already recorded above still counts as a
    // failure.
    if (!s) GTEST_SKIP() << "sin ffmpeg no se mide la sonoridad";
    EXPECT_NEAR(s->integrada, voz::SONORIDAD_OBJETIVO, 1.0);
    EXPECT_LE(s->pico, voz::PICO_MAXIMO);
}

TEST_F(Contrato, la_duracion_del_mp3_es_la_que_decodifica_mpg123) {
    auto r = voz.pedir("/api/tts", {{"texto", FRASE_25}, {"voz_id", "es+f3"}, {"compacto", false}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    fs::path mp3 = guardar(voz.datos(), "voz.mp3", r.cuerpo);
    auto propia = duracion_mp3(mp3);
    ASSERT_TRUE(propia);
    EXPECT_GT(*propia, 5.0);  // 25 words take several seconds
    auto decodificada = duracion_con_mpg123(mp3);
    if (!decodificada) GTEST_SKIP() << "sin mpg123 no se compara la duración";
    // The frames' length against the decoded samples: apart by the encoder's delay and padding.
    EXPECT_NEAR(*propia, *decodificada, 0.1);
}

TEST_F(Contrato, compacto_acorta_y_la_ganancia_cambia_la_sonoridad) {
    // The file name carries both settings: (false, 0) gives v00.mp3, (true, 0) v10.mp3, (true,
    // -10) v1-10.mp3 and (true, 12) v112.mp3. The four files therefore exist side by side for the
    // comparisons.
    auto pedir = [&](bool compacto, double ganancia) {
        // A paragraph break: espeak-ng's longest pause.
        auto r = voz.pedir(
            "/api/tts",
            {{"texto", "Hola.\n\nSeguimos."}, {"compacto", compacto}, {"ganancia", ganancia}});
        EXPECT_EQ(r.estado, 200) << r.cuerpo;
        return guardar(voz.datos(),
                       "v" + std::to_string(compacto) + std::to_string(int(ganancia)) + ".mp3",
                       r.cuerpo);
    };
    fs::path largo = pedir(false, 0), corto = pedir(true, 0), bajo = pedir(true, -10),
             alto = pedir(true, 12);
    // Text and gain are the same in both, so the missing time, at least 0.15 seconds, can only
    // come from compacto.
    EXPECT_LT(*duracion_mp3(corto), *duracion_mp3(largo) - 0.15);
    auto sb = medir_con_ffmpeg(bajo), sa = medir_con_ffmpeg(alto), sc = medir_con_ffmpeg(corto);
    if (!sb || !sa || !sc) GTEST_SKIP() << "sin ffmpeg no se mide la sonoridad";
    // Lowering has nothing in its way, so the whole 10 must show up, give or take 1.
    EXPECT_NEAR(sb->integrada, sc->integrada - 10, 1.0);
    // Raising meets the peak ceiling checked below, so 12 of gain need not give 12 of loudness. If
    // the plain voice measured -16, anything above -14 would do.
    EXPECT_GT(sa->integrada, sc->integrada + 2);
    EXPECT_LE(sa->pico, voz::PICO_MAXIMO);  // raised, never clipped
}

TEST_F(Contrato, tts_rechaza_lo_que_no_puede_decir) {
    struct Caso {
        Json cuerpo;
        const char* detalle;
    };
    // Each case has a single thing wrong. A text of the wrong type is reported as missing, a mark
    // in brackets with only blanks after it counts as empty, and 4001 characters is one past the
    // limit.
    std::vector<Caso> casos = {
        {Json{{"voz_id", nullptr}}, "Falta el texto que hay que decir."},
        {Json{{"texto", "   "}}, "El texto está vacío."},
        {Json{{"texto", "[alegre]  "}}, "El texto está vacío."},
        {Json{{"texto", 42}}, "Falta el texto que hay que decir."},
        {Json{{"texto", "Hola"}, {"voz_id", "en-us"}}, "Voz desconocida: en-us"},
        {Json{{"texto", "Hola"}, {"ganancia", "mucho"}}, "La ganancia debe ser un número."},
        {Json{{"texto", "Hola"}, {"compacto", "sí"}}, "«compacto» debe ser verdadero o falso."},
        {Json{{"texto", std::string(4001, 'a')}},
         "El texto es demasiado largo (máximo 4000 caracteres)."},
    };
    for (auto& c : casos) {
        // Adds the request body to any failure in this turn of the loop, as the cases share the
        // same checks.
        SCOPED_TRACE(c.cuerpo.dump());
        auto r = voz.pedir("/api/tts", c.cuerpo);
        EXPECT_EQ(r.estado, 400);
        EXPECT_EQ(detalle(r), c.detalle);
    }
    EXPECT_EQ(detalle(voz.pedir_crudo("/api/tts", "no es json")),
              "El cuerpo debe ser un objeto JSON.");
    // This one is valid JSON but an array, so parsing alone is not enough to be accepted.
    EXPECT_EQ(detalle(voz.pedir_crudo("/api/tts", "[1, 2]")), "El cuerpo debe ser un objeto JSON.");
    // 71680 blanks are not JSON either. The reply speaks of the size, so the size is judged before
    // the content.
    auto grande = voz.pedir_crudo("/api/tts", std::string(70 * 1024, ' '));
    EXPECT_EQ(grande.estado, 400);
    EXPECT_EQ(detalle(grande), "La petición es demasiado grande.");
}

TEST_F(Contrato, voces_lista_los_dos_espanoles_y_sus_variantes_y_cada_una_habla) {
    auto r = voz.pedir("/api/voces");
    ASSERT_EQ(r.estado, 200);
    auto lista = analizar_json(r.cuerpo);
    ASSERT_TRUE(lista && lista->is_array());
    std::set<std::string> ids;
    for (auto& v : *lista) {
        ids.insert(texto_de(v, "id"));
        EXPECT_FALSE(texto_de(v, "nombre").empty());
        EXPECT_TRUE(texto_de(v, "genero") == "hombre" || texto_de(v, "genero") == "mujer");
    }
    // Only presence is asked for, so further variants may appear in the list without breaking
    // this.
    for (const char* id : {"es", "es-419", "es+f3", "es-419+m1"}) EXPECT_TRUE(ids.count(id)) << id;
    for (const char* id : {"es", "es-419+f2"}) {
        auto t = voz.pedir("/api/tts", {{"texto", "Hola"}, {"voz_id", id}});
        EXPECT_EQ(t.estado, 200) << id << ": " << t.cuerpo;
    }
}

TEST_F(Contrato, solo_atiende_a_quien_lo_nombra_por_127_0_0_1_o_localhost) {
    plataforma::PeticionHttp p;
    p.metodo = "POST";
    p.url = voz.url() + "/api/voces";
    p.cuerpo = "{}";
    // The connection still goes to the loopback address; only the name in Host is foreign. The
    // port is cut from after the last colon of the URL, as the scheme has a colon too, and stays
    // the right one so that the name alone causes the refusal.
    p.cabeceras = {{"Host", "radio.ejemplo:" + voz.url().substr(voz.url().rfind(':') + 1)}};
    EXPECT_EQ(plataforma::http_pedir(p).estado, 403);
    // As the engine's server: an unknown path is not told apart from a refused one.
    EXPECT_EQ(voz.pedir("/api/nada").estado, 403);
    auto hola = voz.pedir_crudo("/api/hola", "", "GET");
    ASSERT_EQ(hola.estado, 200);
    EXPECT_EQ(texto_de(*analizar_json(hola.cuerpo), "app"), "ondivox-voz");
}

TEST_F(Contrato, el_motor_hace_su_archivo_de_voz_con_el_servicio) {
    // The engine's own client and voice-file code, pointed at this service.
    AlmacenDePrueba motor;
    // The environment belongs to the whole process. Left changed, it would send later tests to a
    // service that has already stopped.
    auto antes = plataforma::variable("ONDIVOX_SERVICIO_URL");
    plataforma::fijar_variable("ONDIVOX_SERVICIO_URL", voz.url());
    std::string ruta;
    // Exceptions are swallowed so that the variable is restored in every case. A failure then
    // shows as an empty ruta in the assertion below, which must come after the restoring because
    // ASSERT leaves the test.
    try {
        ruta = generar_voz(FRASE_25, nullptr, "serio", 0, "audios", true);
    } catch (...) {
    }
    // A variable that was not set is removed again, not left behind as an empty one.
    if (antes)
        plataforma::fijar_variable("ONDIVOX_SERVICIO_URL", *antes);
    else
        plataforma::borrar_variable("ONDIVOX_SERVICIO_URL");
    ASSERT_FALSE(ruta.empty());
    auto propia = duracion_mp3(ruta_de_texto(ruta));
    ASSERT_TRUE(propia);
    auto decodificada = duracion_con_mpg123(ruta_de_texto(ruta));
    if (!decodificada) GTEST_SKIP() << "sin mpg123 no se compara la duración";
    EXPECT_NEAR(*propia, *decodificada, 0.1);
}

TEST_F(Contrato, sin_voces_instaladas_lo_dice_y_no_ofrece_ninguna) {
    // A Windows without Spanish voices, as under Wine; espeak-ng always has its own.
    if (!voz::lista_voces().empty()) GTEST_SKIP() << "hay voces instaladas";
    auto r = voz.pedir("/api/tts", {{"texto", "Hola"}});
    EXPECT_EQ(r.estado, 400);
    // Only the start of the message is compared; whatever follows it is free.
    EXPECT_EQ(texto(detalle(r)).rfind("Este Windows no tiene ninguna voz en español", 0), 0u)
        << r.cuerpo;
    // Having no voices is an error for speaking but not for listing: the reply is still a JSON
    // array, an empty one.
    EXPECT_EQ(analizar_json(voz.pedir("/api/voces").cuerpo), Json::array());
}

}  // namespace
}  // namespace ondivox::pruebas
