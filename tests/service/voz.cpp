// Voice files against the fake service: what is sent for a text, where the speech lands and
// under which name, who speaks in it, and which old files go at start-up.
#include "service/voz.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/errores.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/servicio_falso.h"
#include "tests/fakes/voz_mp3.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

// Fixture for the voice tests, each of which calls the service code for real and then inspects
// what the fake service received and what landed in the test store. The speaker state lives
// outside the fixture: HABLA holds the name for the next file of the current thread, and
// LOCUTOR_DE maps finished files to names. Both outlive a test object, so SetUp clears them before
// the test body runs.
class Voz : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without this reset, entries left by an earlier test in the same process would break the
        // checks that expect an empty map or an exact number of entries.
        LOCUTOR_DE.poner({});
        HABLA.nombre.clear();
    }
    // The files of a folder of the store, by name.
    std::set<std::string> archivos(const std::string& carpeta) {
        // A set makes the comparison independent of the order in which the directory is listed,
        // which the standard leaves unspecified.
        std::set<std::string> r;
        for (auto& e : fs::directory_iterator(DIRS.at(carpeta)))
            r.insert(texto_de_ruta(e.path().filename()));
        return r;
    }
    AlmacenDePrueba almacen;
    ServicioFalso servicio;
};

TEST_F(Voz, un_texto_en_blanco_no_llega_al_servicio) {
    // The three values are an empty string, whitespace alone and a JSON null, so a missing text is
    // treated like a blank one. An exception of another type is not caught here and fails the
    // test.
    for (const Json& t : {Json(""), Json(" \t\n  "), Json()}) {
        try {
            generar_voz(t);
            ADD_FAILURE() << t;
        } catch (const ErrorUsuario& e) {
            EXPECT_STREQ(e.what(), "Escribe el texto de la locución.");
        }
    }
    // A count of zero shows that the text is checked before a request is made, not after the
    // service has answered.
    EXPECT_EQ(servicio.cuantas("/api/tts"), 0u);
}

// What decides is whether the trimmed text starts with a bracket. "Hola [aparte]" has one further
// on and still gets the prefix, while an empty intention adds nothing, not even empty brackets.
TEST_F(Voz, la_intencion_va_entre_corchetes_si_el_texto_no_trae_los_suyos) {
    struct {
        const char* texto;
        const char* intencion;
        const char* enviado;
    } casos[] = {
        {"Hola", "alegre", "[alegre] Hola"},
        {"[suave] Hola", "alegre", "[suave] Hola"},
        {"  [suave] Hola ", "alegre", "[suave] Hola"},  // trimmed before the test
        {"Hola [aparte]", "alegre", "[alegre] Hola [aparte]"},
        {"\n Hola \t", "", "Hola"},
    };
    for (auto& c : casos) generar_voz(c.texto, nullptr, c.intencion);
    auto cuerpos = servicio.cuerpos("/api/tts");
    // The bodies are matched to the table by position, in the order of the calls. The assertion on
    // the count stops the test before the loop could index past the table.
    ASSERT_EQ(cuerpos.size(), std::size(casos));
    for (size_t i = 0; i < cuerpos.size(); ++i) EXPECT_EQ(cuerpos[i]["texto"], casos[i].enviado);
}

TEST_F(Voz, la_ganancia_va_como_numero_con_decimales_y_una_que_no_es_numero_no_se_envia) {
    struct {
        Json dada;
        // Null and the empty string mean no gain and go out as 0.0, and numeric text is converted,
        // so "2.5" is sent as 2.5.
        double enviada;
    } casos[] = {{0, 0.0}, {Json(), 0.0}, {"", 0.0}, {3, 3.0}, {"2.5", 2.5}, {-4.5, -4.5}};
    for (auto& c : casos) generar_voz("Hola", "es-lucia", "", c.dada, "audios", false);
    auto cuerpos = servicio.cuerpos("/api/tts");
    ASSERT_EQ(cuerpos.size(), std::size(casos));
    for (size_t i = 0; i < cuerpos.size(); ++i) {
        SCOPED_TRACE(casos[i].dada.dump());
        // The type needs its own check because get<double>() would also convert an integer 3 to
        // 3.0, and the comparison below would pass.
        EXPECT_TRUE(cuerpos[i]["ganancia"].is_number_float());
        EXPECT_EQ(cuerpos[i]["ganancia"].get<double>(), casos[i].enviada);
        EXPECT_EQ(cuerpos[i]["voz_id"], "es-lucia");
        EXPECT_EQ(cuerpos[i]["compacto"], false);
    }
    // Looks at the raw request text of the first case, where an integer 0 was given: it has to be
    // written as 0.0, with a space after the colon. Parsing the body would hide both details.
    EXPECT_NE(servicio.peticiones()[0].cuerpo.find("\"ganancia\": 0.0"), std::string::npos);

    // With the text alone, the voice is sent as an explicit null and compact mode is on, in
    // contrast to the calls above, which set both.
    generar_voz("Hola");
    auto defecto = servicio.cuerpos("/api/tts").back();
    EXPECT_TRUE(defecto["voz_id"].is_null());
    EXPECT_EQ(defecto["compacto"], true);

    for (const Json& g : {Json("fuerte"), Json::array({1})}) {
        EXPECT_THROW(generar_voz("Hola", nullptr, "", g), std::exception);
        try {
            // The call is repeated to look at the type of the exception. ErrorUsuario has to be
            // caught first; any other standard exception falls into the empty handler, which is
            // the passing path.
            generar_voz("Hola", nullptr, "", g);
        } catch (const ErrorUsuario&) {
            ADD_FAILURE() << "a gain that is no number is no operator's mistake: " << g;
        } catch (const std::exception&) {
        }
    }
    // Six table cases plus the call with defaults make seven requests. The four calls with a bad
    // gain add none, so the conversion fails before anything is sent.
    EXPECT_EQ(servicio.cuantas("/api/tts"), std::size(casos) + 1);
}

TEST_F(Voz, el_archivo_guarda_la_voz_tal_cual_con_la_hora_de_la_estacion_en_el_nombre) {
    TiempoDePrueba t;
    // The test clock stands still, so the time taken before the call equals the one put in the
    // file name. With a running clock the two could fall in different seconds.
    std::string antes = now().formato("%Y%m%d_%H%M%S");
    std::string ruta = generar_voz("Hola");
    fs::path p = ruta_de_texto(ruta);
    EXPECT_EQ(p.parent_path(), DIRS.at("audios"));
    EXPECT_TRUE(leer(p) == voz_mp3());
    std::string nombre = texto_de_ruta(p.filename());
    EXPECT_TRUE(Regex("[0-9]{8}_[0-9]{6}_[0-9a-f]{6}\\.mp3").completa(nombre)) << nombre;
    // The first 15 characters are the date and time: 8 digits, an underscore and 6 digits. The 6
    // hexadecimal digits after them are not predictable, so the pattern above checks just their
    // shape.
    EXPECT_EQ(nombre.substr(0, 15), antes);
    EXPECT_EQ(archivos("audios"), std::set<std::string>{nombre});  // nothing else left behind

    fs::path anuncio = ruta_de_texto(generar_voz("Oferta", nullptr, "", 0, "anuncios"));
    EXPECT_EQ(anuncio.parent_path(), DIRS.at("anuncios"));
    // A folder key that is not known is an error; it does not create a new folder.
    EXPECT_THROW(generar_voz("Hola", nullptr, "", 0, "otra"), std::exception);
}

TEST_F(Voz, dos_voces_del_mismo_segundo_tienen_nombres_distintos) {
    TiempoDePrueba t;  // the clock stands still: every file is made in the same second
    std::set<std::string> nombres;
    for (int i = 0; i < 12; ++i)
        nombres.insert(texto_de_ruta(ruta_de_texto(generar_voz("Hola")).filename()));
    // Equal names would collapse in the set and leave fewer than 12. As the time part is the same
    // for all of them, the hexadecimal suffix alone has to tell them apart.
    EXPECT_EQ(nombres.size(), 12u);
    std::set<std::string> segundos;
    for (auto& n : nombres) segundos.insert(n.substr(0, 15));
    EXPECT_EQ(segundos.size(), 1u);
    // Comparing with the disk also catches a file that was overwritten or stored under a name
    // other than the one returned.
    EXPECT_EQ(archivos("audios"), nombres);
}

TEST_F(Voz, una_voz_que_falla_no_deja_archivo_ni_locutor_y_el_nombre_sigue_puesto) {
    struct {
        const char* que;
        RespuestaFalsa respuesta;
        // Whether the failure reaches the operator as ErrorUsuario. Here the two HTTP error
        // replies do, while a truncated audio and a dropped connection surface as other
        // exceptions.
        bool del_operador;
    } casos[] = {
        {"detail", ServicioFalso::fallo(500, "Sin crédito de voz."), true},
        {"502", ServicioFalso::pagina_502(), true},
        {"cortada", ServicioFalso::audio_cortado(voz_mp3()), false},
        {"colgada", RespuestaFalsa::cortar(), false},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.que);
        servicio.encolar("/api/tts", c.respuesta);
        HABLA.nombre = "Ana";
        bool del_operador = false;
        try {
            generar_voz("Hola");
            ADD_FAILURE() << "no failure";
        } catch (const ErrorUsuario&) {
            del_operador = true;
        } catch (const std::exception&) {
        }
        EXPECT_EQ(del_operador, c.del_operador);
        EXPECT_EQ(archivos("audios"), std::set<std::string>{});
        // The name is consumed by success alone, so a retry after a failure is still credited to
        // the same speaker.
        EXPECT_EQ(HABLA.nombre, "Ana");
        EXPECT_TRUE(LOCUTOR_DE.copia().empty());
    }
    // A folder that cannot be written fails before asking.
    fs::remove_all(DIRS.at("audios"));
    EXPECT_THROW(generar_voz("Hola"), std::exception);
    // Still four requests, one for each table case: the missing folder is noticed before the
    // service is asked to produce speech.
    EXPECT_EQ(servicio.cuantas("/api/tts"), std::size(casos));
    EXPECT_EQ(HABLA.nombre, "Ana");
    EXPECT_TRUE(LOCUTOR_DE.copia().empty());
}

TEST_F(Voz, la_voz_de_varios_megas_llega_entera) {
    std::string grande(5 * 1024 * 1024, '\0');
    // The values run from 0 to 248 and repeat every 249 bytes, which is no divisor of usual block
    // sizes. A lost, repeated or swapped block of 4096 bytes therefore shifts the pattern, and
    // zero and high bytes are covered too.
    for (size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i * 31 % 249);
    servicio.audio(grande);
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(leer(ruta_de_texto(generar_voz("Hola"))) == grande);
}

TEST_F(Voz, cada_hilo_dice_quien_habla_en_su_proximo_archivo_y_solo_en_ese) {
    std::string de_ana, de_luis;
    std::thread a([&] {
        HABLA.nombre = "Ana";
        de_ana = generar_voz("Hola");
        // Making the file uses up the name, so the thread's next file has no speaker unless it is
        // set again.
        EXPECT_EQ(HABLA.nombre, "");
    });
    std::thread l([&] {
        HABLA.nombre = "Luis";
        de_luis = generar_voz("Hola");
    });
    // Both joins come before de_ana and de_luis are read, since the threads write those strings
    // without a lock.
    a.join();
    l.join();
    EXPECT_EQ(HABLA.nombre, "");  // never set on this thread
    std::string sin_nadie = generar_voz("Hola");
    HABLA.nombre = "Eva";
    std::string de_eva = generar_voz("Hola");
    std::string despues = generar_voz("Hola");
    EXPECT_EQ(locutor_de(de_ana), "Ana");
    EXPECT_EQ(locutor_de(de_luis), "Luis");
    EXPECT_EQ(locutor_de(de_eva), "Eva");
    for (auto& r : {sin_nadie, despues}) {
        // locutor_de also answers "" for an unknown file, so the map itself is checked: a file
        // without a speaker does get an entry, with an empty name.
        EXPECT_TRUE(LOCUTOR_DE.copia().count(r)) << r;
        EXPECT_EQ(locutor_de(r), "");
    }
    EXPECT_EQ(locutor_de("no-existe.mp3"), "");
}

TEST_F(Voz, locutor_de_se_vacia_en_el_archivo_302_y_nunca_pasa_de_301) {
    std::string primero;
    size_t mayor = 0;
    for (int i = 1; i <= 302; ++i) {
        HABLA.nombre = "Locutor " + std::to_string(i);
        std::string r = generar_voz("Hola");
        if (i == 1) primero = r;
        size_t n = LOCUTOR_DE.copia().size();
        mayor = std::max(mayor, n);
        // The map may grow to 301 entries, and at that point the first file can still be looked
        // up.
        if (i == 301) {
            EXPECT_EQ(n, 301u);
            EXPECT_EQ(locutor_de(primero), "Locutor 1");
        }
        if (i == 302) {
            // File 302 finds 301 entries, the map is emptied, and its own entry is then stored.
            // One entry remains and the speakers of the earlier files are forgotten.
            EXPECT_EQ(LOCUTOR_DE.copia(), (std::map<std::string, std::string>{{r, "Locutor 302"}}));
        }
    }
    EXPECT_EQ(mayor, 301u);
}

TEST(Compacto, solo_despues_pide_los_silencios) {
    Json entre{{"modo", "entre"}}, despues{{"modo", "despues"}};
    // A mode given by the caller wins over the configured one; an empty string or null falls back
    // to it. So "entre" gives true even when the settings say "despues".
    struct {
        Json modo;
        const Json& conf;
        bool esperado;
    } casos[] = {
        {"despues", entre, false}, {"", despues, false},  {"", entre, true},
        {Json(), despues, false},  {Json(), entre, true}, {"entre", despues, true},
    };
    for (auto& c : casos) EXPECT_EQ(compacto(c.modo, c.conf), c.esperado) << c.modo << c.conf;
    // The settings say "despues" throughout, so a key of MODOS that was ignored in favour of them
    // would give false and be noticed.
    for (auto& [clave, etiqueta] : MODOS)
        EXPECT_EQ(compacto(clave, despues), clave != "despues") << clave;

    // Without settings at hand: the configured mode, read afresh.
    AlmacenDePrueba almacen;
    EXPECT_TRUE(compacto(""));
    cambiar_cfg([](Json& c) { c["modo"] = "despues"; });
    EXPECT_FALSE(compacto(nullptr));
    EXPECT_TRUE(compacto("intro"));
}

TEST(LimpiarAudios, borra_por_antiguedad_solo_lo_suelto_en_audios) {
    // The test clock starts at the real time because some dates come from the system, such as that
    // of a folder that cannot be dated. With an invented start time such a folder would have an
    // arbitrary age.
    TiempoDePrueba t(static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count()));
    // Turns an age in hours into a file date counted back from the test clock. For 2.99 hours that
    // is 10,764 seconds, 36 short of a 3-hour limit.
    auto hace = [&](double horas) {
        auto s = std::chrono::system_clock::time_point(
            std::chrono::milliseconds(static_cast<long long>((ahora() - horas * 3600) * 1000)));
        return std::chrono::file_clock::from_sys(s);
    };
    struct Caso {
        // The limit may be a fraction or numeric text. Zero is a real limit and does not switch
        // the cleaning off: a file 0.02 hours old, 72 seconds, already goes.
        Json horas_borrar;
        std::vector<std::pair<double, bool>> edades;  // age in hours, whether it stays
    } casos[] = {
        {3, {{2, true}, {4, false}, {2.99, true}}},
        {0, {{0.02, false}, {30, false}}},
        {1.5, {{1.25, true}, {1.75, false}}},
        {"2", {{1.9, true}, {2.1, false}}},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.horas_borrar.dump());
        AlmacenDePrueba almacen;
        std::set<std::string> quedan;
        for (size_t i = 0; i < c.edades.size(); ++i) {
            std::string nombre = "voz" + std::to_string(i) + ".mp3";
            fs::path p = DIRS.at("audios") / nombre;
            escribir(p, "x");
            fs::last_write_time(p, hace(c.edades[i].first));
            if (c.edades[i].second) quedan.insert(nombre);
        }
        // Other folders and sub-folders keep even their oldest files.
        std::vector<fs::path> viejos = {DIRS.at("anuncios") / "anuncio.mp3",
                                        DIRS.at("efectos") / "efecto.mp3",
                                        DIRS.at("audios") / "guardadas" / "vieja.mp3"};
        for (auto& p : viejos) {
            escribir(p, "x");
            fs::last_write_time(p, hace(100));
        }
        // An old empty sub-folder too (Windows cannot date a folder: there it is new).
        fs::create_directory(DIRS.at("audios") / "vacia");
        std::error_code ec;
        fs::last_write_time(DIRS.at("audios") / "vacia", hace(100), ec);
        // Dated after its file was written, because adding an entry to a folder renews the
        // folder's own date. The error code overload lets the test go on where folders cannot be
        // dated.
        fs::last_write_time(DIRS.at("audios") / "guardadas", hace(100), ec);
        quedan.insert({"guardadas", "vacia"});

        limpiar_audios(Json{{"horas_borrar", c.horas_borrar}});
        std::set<std::string> hay;
        for (auto& e : fs::directory_iterator(DIRS.at("audios")))
            hay.insert(texto_de_ruta(e.path().filename()));
        EXPECT_EQ(hay, quedan);
        for (auto& p : viejos) EXPECT_TRUE(fs::exists(p)) << p;
    }

    // The thin form reads the settings: the default is 3 hours.
    AlmacenDePrueba almacen;
    fs::path dos = DIRS.at("audios") / "dos.mp3", cuatro = DIRS.at("audios") / "cuatro.mp3";
    escribir(dos, "x");
    escribir(cuatro, "x");
    fs::last_write_time(dos, hace(2));
    fs::last_write_time(cuatro, hace(4));
    limpiar_audios();
    EXPECT_TRUE(fs::exists(dos));
    EXPECT_FALSE(fs::exists(cuatro));
}

}  // namespace
}  // namespace ondivox::pruebas
