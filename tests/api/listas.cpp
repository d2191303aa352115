/*
 * Deletes records by id over HTTP from the adverts, effects and personas lists, and checks what
 * becomes of the file each record names. The record goes whatever its path says, but the file goes
 * only if it lies inside the folder of that same list. The tests fill the store directly, send
 * DELETE, and then look at both the disk and the stored list, because the two can disagree.
 * Simulated disk faults pin the order of the steps: list first, file second.
 */
#include "api/listas.h"

#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/json.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "tests/api/servidor_en_marcha.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

class BorrarDeLista : public ::testing::Test {
  protected:
    RespuestaCruda borrar(const std::string& ruta, bool app = true) {
        return crudo(s.puerto(), peticion(s.puerto(), "DELETE", ruta, app));
    }
    // Reads the stored list and not a reply, so it shows what was really saved.
    std::vector<std::string> ids(const std::string& lista) {
        std::vector<std::string> r;
        for (auto& x : leer_json(lista, Json::array())) r.push_back(x.value("id", ""));
        return r;
    }
    ServidorEnMarcha s;
    // Holds a file that lies in none of the program's folders and must outlive the record that
    // names it.
    CarpetaTemporal fuera;
};

TEST_F(BorrarDeLista, borra_el_archivo_solo_dentro_de_su_carpeta) {
    fs::path propio = DIRS["anuncios"] / "propio.mp3";
    fs::path ajeno = fuera.ruta() / "ajeno.mp3";
    fs::path de_efectos = DIRS["efectos"] / "efecto.mp3";
    for (auto& f : {propio, ajeno, de_efectos}) escribir(f, "audio");
    guardar_json("anuncios", Json::array({
                                 {{"id", "a1"}, {"archivo", propio.string()}},
                                 {{"id", "a2"}, {"archivo", ajeno.string()}},
                                 {{"id", "a3"}, {"archivo", de_efectos.string()}},
                                 // The folder itself, which is empty by the time a4 goes.
                                 {{"id", "a4"}, {"archivo", DIRS["anuncios"].string() + "/"}},
                                 {{"id", "a5"}, {"archivo", ""}},
                                 {{"id", "a1"}, {"texto", "el mismo id otra vez"}},
                             }));

    // Two records share the id a1, the second without a file; one request must remove both.
    auto r = borrar("/api/anuncios/a1");
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo, R"({"ok": true})");
    EXPECT_FALSE(fs::exists(propio));
    EXPECT_EQ(ids("anuncios"), (std::vector<std::string>{"a2", "a3", "a4", "a5"}));

    // Each of these is deleted with a 200 though its path gives nothing to remove: outside, in
    // another list's folder, the folder itself, and empty.
    for (const char* id : {"a2", "a3", "a4", "a5"})
        EXPECT_EQ(borrar(std::string("/api/anuncios/") + id).estado, 200);
    EXPECT_TRUE(fs::exists(ajeno));
    EXPECT_TRUE(fs::exists(de_efectos));  // another list's folder
    // fs::remove takes an empty folder as readily as a file, so a path equal to the folder must
    // not count as being inside it.
    EXPECT_TRUE(fs::is_directory(DIRS["anuncios"]));
    EXPECT_TRUE(ids("anuncios").empty());
}

// The record holds the path as UTF-8 text; on Windows a name beyond ASCII must still be found.
TEST_F(BorrarDeLista, un_nombre_con_acentos_tambien_se_borra) {
    fs::path propio = DIRS["anuncios"] / ruta_de_texto("cuña de José.mp3");
    escribir(propio, "audio");
    guardar_json("anuncios", Json::array({{{"id", "a1"}, {"archivo", texto_de_ruta(propio)}}}));
    EXPECT_EQ(borrar("/api/anuncios/a1").estado, 200);
    EXPECT_FALSE(fs::exists(propio));
}

// The list is saved before the file goes: a failure leaves the record with its file.
TEST_F(BorrarDeLista, si_la_lista_no_se_puede_leer_o_guardar_el_archivo_queda) {
    // escritura chooses which operation fails. A failed read must stop the deletion with a 400,
    // since saving a list that could not be read would lose its records; a failed write is a 500.
    struct {
        bool escritura;
        int estado;
        const char* detalle;  // how the reply's detail begins
    } casos[] = {
        {false, 400, "No se pudo leer anuncios.json y no se guardó ningún cambio"},
        {true, 500, "Error inesperado: "},
    };
    fs::path propio = DIRS["anuncios"] / "propio.mp3";
    const auto lista = Json::array({{{"id", "a1"}, {"archivo", texto_de_ruta(propio)}}});
    for (auto& c : casos) {
        SCOPED_TRACE(c.escritura ? "escritura" : "lectura");
        // File and list are written again for each case, so the second does not rest on what the
        // first left.
        escribir(propio, "audio");
        guardar_json("anuncios", lista);
        // Set after the list is stored, because guardar_json writes the same file and would meet
        // the fault itself.
        simular_fallo(ARCH["anuncios"], c.escritura, std::make_error_code(std::errc::io_error));
        auto r = borrar("/api/anuncios/a1");
        // The empty error code lifts the fault before the checks, which need to read that file
        // again.
        simular_fallo(ARCH["anuncios"], c.escritura, {});
        EXPECT_EQ(r.estado, c.estado);
        // A reply that is not JSON gives an empty detail, so the test fails on the comparison
        // instead of throwing. rfind from position 0 returns 0 only when the text starts with
        // c.detalle.
        auto detalle = analizar_json(r.cuerpo).value_or(Json::object()).value("detail", "");
        EXPECT_EQ(detalle.rfind(c.detalle, 0), 0u) << detalle;
        EXPECT_TRUE(fs::exists(propio));
        EXPECT_EQ(leer_json("anuncios", nullptr), lista);
    }
}

// The first persona names a file in the adverts folder: deleting from one list must not reach into
// the folder of another. The ids e-1 and p_1 also show that a hyphen and an underscore are
// accepted in the route.
TEST_F(BorrarDeLista, efectos_y_personas) {
    fs::path efecto = DIRS["efectos"] / "golpe.wav";
    fs::path en_anuncios = DIRS["anuncios"] / "de_persona.mp3";
    escribir(efecto, "audio");
    escribir(en_anuncios, "audio");
    guardar_json("efectos", Json::array({{{"id", "e-1"}, {"archivo", efecto.string()}}}));
    guardar_json("personas",
                 Json::array({{{"id", "p_1"}, {"archivo", en_anuncios.string()}}, {{"id", "p2"}}}));

    EXPECT_EQ(borrar("/api/efectos/e-1").cuerpo, R"({"ok": true})");
    EXPECT_FALSE(fs::exists(efecto));
    EXPECT_EQ(borrar("/api/personas/p_1").cuerpo, R"({"ok": true})");
    EXPECT_TRUE(fs::exists(en_anuncios));  // a persona has no file of its own
    EXPECT_EQ(ids("personas"), std::vector<std::string>{"p2"});
}

// An unknown id is answered as a success and changes nothing, so repeating a deletion does no
// harm.
TEST_F(BorrarDeLista, un_id_desconocido_o_sin_guardia) {
    auto antes = Json::array({{{"id", "a1"}, {"nombre", "Cuña"}}});
    guardar_json("anuncios", antes);
    auto r = borrar("/api/anuncios/zz");
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo, R"({"ok": true})");
    EXPECT_EQ(leer_json("anuncios", nullptr), antes);

    // Uses an id that does exist, so a deletion that slipped past the 403 would show in the list.
    EXPECT_EQ(borrar("/api/anuncios/a1", false).estado, 403);
    EXPECT_EQ(leer_json("anuncios", nullptr), antes);

    // Without a file the list reads as empty; deleting leaves an empty list.
    EXPECT_EQ(borrar("/api/efectos/x").estado, 200);
    // With null as the default, this passes only if the empty list was really written.
    EXPECT_EQ(leer_json("efectos", nullptr), Json::array());
}

}  // namespace
}  // namespace ondivox::pruebas
