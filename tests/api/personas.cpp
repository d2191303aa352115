/*
 * Checks how personas are saved, listed and replaced through their routes. A POST may carry any
 * part of a record: the reply is the completed one, with ten fields in a fixed order, and the same
 * record is stored. The tests take that reply as the expected value for later reads, which is how
 * they follow ids the server made up.
 */
#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/json.h"
#include "core/texto.h"
#include "tests/api/servidor_en_marcha.h"

namespace ondivox::pruebas {
namespace {

class RutasPersonas : public ::testing::Test {
  protected:
    // A null cuerpo sends an empty body, not the text "null".
    RespuestaCruda pedir(const std::string& metodo, const std::string& ruta,
                         const Json& cuerpo = nullptr) {
        return crudo(s.puerto(), peticion(s.puerto(), metodo, ruta, true, {},
                                          cuerpo.is_null() ? "" : texto_json(cuerpo)));
    }
    // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a
    // function that returns one. A reply that is not JSON comes back as null.
    Json guardar(const Json& p) {
        auto r = pedir("POST", "/api/personas", p);
        EXPECT_EQ(r.estado, 200) << r.cuerpo;
        return analizar_json(r.cuerpo).value_or(nullptr);
    }
    ServidorEnMarcha s;
};

TEST_F(RutasPersonas, guardar_completa_los_diez_campos_en_orden) {
    // Sends three fields: the unknown extra is dropped, color is kept as the array it is, and the
    // missing ones are filled in.
    Json p = guardar({{"foto", "data:image/png;base64,AAAA"}, {"color", {1, 2}}, {"extra", 1}});
    std::vector<std::string> claves;
    for (auto& [k, v] : p.items()) claves.push_back(k);
    EXPECT_EQ(claves,
              (std::vector<std::string>{"id", "nombre", "voz_id", "intencion", "estilo",
                                        "personalidad", "frases", "ganancia", "color", "foto"}));
    // With no id sent, the server makes one of ten lowercase hex digits.
    EXPECT_TRUE(Regex("[0-9a-f]{10}").completa(p["id"].get<std::string>()));
    EXPECT_EQ(p["nombre"], "Locutor");
    EXPECT_TRUE(p["voz_id"].is_null());
    EXPECT_EQ(p["color"], Json({1, 2}));
    EXPECT_EQ(p["foto"], "data:image/png;base64,AAAA");
    EXPECT_EQ(leer_json("personas", nullptr), Json::array({p}));
}

TEST_F(RutasPersonas, nombre_y_foto) {
    // ñ takes two bytes in UTF-8, so these 50 characters are 100 bytes, and a limit counted in
    // bytes would cut elsewhere than one counted in characters.
    std::string cincuenta;
    for (int i = 0; i < 50; ++i) cincuenta += "ñ";
    // The prefix is 23 characters long, so the whole is exactly 400000 and is refused. One
    // character less, 399999, is stored whole. A refused photo becomes an empty string and the
    // persona is still saved.
    std::string foto_larga = "data:image/jpeg;base64," + std::string(400000 - 23, 'A');
    struct {
        Json nombre, foto;
        std::string nombre_guardado, foto_guardada;
    } casos[] = {
        {"", nullptr, "Locutor", ""},
        {"  Ana  ", "data:text/html,<b>", "Ana", ""},
        {cincuenta, foto_larga, cortar(cincuenta, 40), ""},  // 400000: too long
        {"Beto", foto_larga.substr(0, 399999), "Beto", foto_larga.substr(0, 399999)},
        {"Beto", 7, "Beto", ""},
    };
    for (auto& c : casos) {
        Json p = guardar({{"nombre", c.nombre}, {"foto", c.foto}});
        EXPECT_EQ(p["nombre"], c.nombre_guardado);
        EXPECT_EQ(p["foto"].get<std::string>().size(), c.foto_guardada.size()) << c.nombre_guardado;
        EXPECT_EQ(p["foto"], c.foto_guardada);
    }
}

TEST_F(RutasPersonas, una_persona_editada_se_reemplaza_y_pasa_al_final) {
    Json a = guardar({{"nombre", "Ana"}});
    Json b = guardar({{"nombre", "Beto"}});
    // Sending a known id replaces that record: it is taken out and added at the end, so [a, b]
    // becomes [b, a2].
    Json a2 = guardar({{"id", a["id"]}, {"nombre", "Ana María"}});
    EXPECT_EQ(a2["id"], a["id"]);
    auto r = pedir("GET", "/api/personas");
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(analizar_json(r.cuerpo), Json::array({b, a2}));

    EXPECT_EQ(pedir("DELETE", "/api/personas/" + a["id"].get<std::string>()).estado, 200);
    EXPECT_EQ(analizar_json(pedir("GET", "/api/personas").cuerpo), Json::array({b}));
}

TEST_F(RutasPersonas, la_lista_falta_o_no_se_lee_y_se_responde_vacia) {
    EXPECT_EQ(pedir("GET", "/api/personas").cuerpo, "[]");
    // A file that does not parse must give the same empty list as a missing one.
    escribir(ARCH["personas"], "no es json");
    EXPECT_EQ(pedir("GET", "/api/personas").cuerpo, "[]");
    EXPECT_EQ(crudo(s.puerto(), peticion(s.puerto(), "GET", "/api/personas", false)).estado, 403);
}

}  // namespace
}  // namespace ondivox::pruebas
