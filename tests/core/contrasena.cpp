#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/base64.h"
#include "core/configuracion.h"
#include "platform/proteccion.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox {
namespace {

namespace fs = std::filesystem;
using pruebas::AlmacenDePrueba;
using pruebas::CarpetaTemporal;
using pruebas::escribir;
using pruebas::leer;

// A data folder and a key folder of the test's own.
class Contrasena : public ::testing::Test {
  protected:
    Contrasena() { plataforma::usar_carpeta_clave(claves.ruta() / "ondivox"); }
    ~Contrasena() override { plataforma::usar_carpeta_clave({}); }
    std::string guardada() { return leer_json("config", nullptr)["rb_pass"].get<std::string>(); }

    CarpetaTemporal claves;
    AlmacenDePrueba almacen;
};

TEST_F(Contrasena, se_guarda_protegida_y_se_lee_en_claro) {
    cambiar_cfg([](Json& c) { c["rb_pass"] = "clavé secreta"; });
    std::string g = guardada();
    EXPECT_EQ(g.rfind("prot1:", 0), 0u) << g;
    EXPECT_EQ(leer(almacen.raiz() / "config.json").find("secreta"), std::string::npos);
    EXPECT_EQ(clave_radioboss(cfg()), "clavé secreta");
    // The settings record carries only the stored form.
    EXPECT_EQ(cfg()["rb_pass"], g);
    EXPECT_EQ(texto_json(cfg()).find("secreta"), std::string::npos);

    // Saving other keys, or the same password typed again, leaves the stored form as it was.
    cambiar_cfg([](Json& c) { c["ciudad"] = "Loja"; });
    EXPECT_EQ(guardada(), g);
    guardar_cfg(cfg());
    EXPECT_EQ(guardada(), g);
    cambiar_cfg([](Json& c) { c["rb_pass"] = "clavé secreta"; });
    EXPECT_EQ(guardada(), g);
    // A new password is protected anew; an empty one is stored empty.
    cambiar_cfg([](Json& c) { c["rb_pass"] = "otra"; });
    EXPECT_NE(guardada(), g);
    EXPECT_EQ(clave_radioboss(cfg()), "otra");
    cambiar_cfg([](Json& c) { c["rb_pass"] = ""; });
    EXPECT_EQ(guardada(), "");
    EXPECT_EQ(clave_radioboss(cfg()), "");
}

// A stored form is never protected a second time, even one read before the password
// changed; a typed text that only looks like one is a password like any other.
TEST_F(Contrasena, una_forma_guardada_se_guarda_tal_cual) {
    cambiar_cfg([](Json& c) { c["rb_pass"] = "primera"; });
    const Json viejo = cfg();
    cambiar_cfg([](Json& c) { c["rb_pass"] = "segunda"; });
    guardar_cfg(viejo);
    EXPECT_EQ(guardada(), viejo["rb_pass"]);
    EXPECT_EQ(clave_radioboss(cfg()), "primera");

    for (const std::string& parecida : {std::string("prot1:"), std::string("prot1:abc%")}) {
        cambiar_cfg([&](Json& c) { c["rb_pass"] = parecida; });
        EXPECT_NE(guardada(), parecida);
        EXPECT_EQ(clave_radioboss(cfg()), parecida);
    }
}

TEST_F(Contrasena, la_clave_es_privada_del_usuario) {
    cambiar_cfg([](Json& c) { c["rb_pass"] = "x"; });
    fs::path carpeta = claves.ruta() / "ondivox";
    EXPECT_EQ(fs::status(carpeta).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(carpeta / "clave").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(carpeta / "clave"), 32u);
    EXPECT_EQ(std::distance(fs::directory_iterator(carpeta), fs::directory_iterator()), 1);
}

TEST_F(Contrasena, un_valor_en_claro_se_usa_y_se_protege_al_guardar) {
    escribir(almacen.raiz() / "config.json", R"({"rb_pass": "abc123"})");
    EXPECT_EQ(cfg()["rb_pass"], "abc123");  // a plain value is its own stored form
    EXPECT_EQ(clave_radioboss(cfg()), "abc123");
    EXPECT_EQ(guardada(), "abc123");  // reading repairs nothing
    cambiar_cfg([](Json&) {});
    EXPECT_EQ(guardada().rfind("prot1:", 0), 0u);
    EXPECT_EQ(clave_radioboss(cfg()), "abc123");
    escribir(almacen.raiz() / "config.json", R"({"rb_pass": "abc123"})");
    guardar_cfg(cfg());
    EXPECT_EQ(guardada().rfind("prot1:", 0), 0u);

    // A number typed as the password is protected as its text.
    escribir(almacen.raiz() / "config.json", R"({"rb_pass": 1234})");
    EXPECT_EQ(cfg()["rb_pass"], 1234);
    EXPECT_EQ(clave_radioboss(cfg()), "1234");
    cambiar_cfg([](Json&) {});
    EXPECT_EQ(guardada().rfind("prot1:", 0), 0u);
    EXPECT_EQ(clave_radioboss(cfg()), "1234");
}

TEST_F(Contrasena, un_valor_protegido_que_no_se_puede_leer_es_la_contrasena_vacia) {
    cambiar_cfg([](Json& c) { c["rb_pass"] = "abc123"; });
    std::string bueno = guardada();
    std::string bytes = *decodificar_base64(bueno.substr(6));
    std::string tocado = bytes;
    tocado[tocado.size() / 2] ^= 1;

    for (const std::string& malo :
         {"prot1:" + codificar_base64(tocado), std::string("prot1:"), std::string("prot1:%%%%"),
          "prot1:" + codificar_base64(bytes.substr(0, 20))}) {
        escribir(almacen.raiz() / "config.json", texto_json(Json{{"rb_pass", malo}}));
        EXPECT_EQ(clave_radioboss(cfg()), "") << malo;
        // Kept as it is until the operator types the password again.
        cambiar_cfg([](Json& c) { c["ciudad"] = "Loja"; });
        EXPECT_EQ(guardada(), malo);
    }

    // Another user's key (or another PC) cannot read it either.
    escribir(almacen.raiz() / "config.json", texto_json(Json{{"rb_pass", bueno}}));
    EXPECT_EQ(clave_radioboss(cfg()), "abc123");
    CarpetaTemporal otra;
    plataforma::usar_carpeta_clave(otra.ruta());
    EXPECT_EQ(clave_radioboss(cfg()), "");
    plataforma::usar_carpeta_clave(claves.ruta() / "ondivox");
    EXPECT_EQ(clave_radioboss(cfg()), "abc123");
}

TEST(Base64, ida_y_vuelta_y_textos_mal_formados) {
    for (std::string b : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar",
                                                  std::string("\0\xff\x80", 3)})
        EXPECT_EQ(decodificar_base64(codificar_base64(b)), b);
    EXPECT_EQ(codificar_base64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(codificar_base64("fo"), "Zm8=");
    for (const char* malo : {"Zm8", "Zm=8", "Z===", "Zm8=Zm8=", "Zm9v YmFy", "Zm9\n"})
        EXPECT_FALSE(decodificar_base64(malo)) << malo;
}

}  // namespace
}  // namespace ondivox
