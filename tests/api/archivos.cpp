/*
 * Checks how stored files reach a browser: byte ranges, content types, accented names, covers, and
 * the page with its icon. Most tests write a file under DIRS or APP_DIR, request it from the
 * server the fixture runs, and compare status, headers and body with what was written. The range
 * parser and the resource lookup are also called directly, without HTTP. ONDIVOX_PARCHE_DIR
 * belongs to the whole process, so the tests that change it first create a guard that puts the
 * earlier value back.
 */
#include "api/archivos.h"

#include <gtest/gtest.h>

#include <optional>

#include "api/rangos.h"
#include "core/almacen.h"
#include "core/rutas.h"
#include "platform/sistema.h"
#include "tests/api/servidor_en_marcha.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

// The pattern repeats after 251 bytes, so a slice cut at a wrong offset shows in the comparison:
// byte 100 holds 100, byte 900 holds 900 - 3*251 = 147 and byte 999 holds 246.
std::string bytes_de_prueba(size_t n) {
    std::string b(n, '\0');
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>(i % 251);
    return b;
}

// googletest builds a new fixture object for each test, so a server and its port are not shared
// between tests.
class ArchivosServidos : public ::testing::Test {
  protected:
    // Sends one GET to the fixture's own port; extra carries further request headers as name and
    // value, which is how the Range cases get theirs in.
    RespuestaCruda get(const std::string& ruta,
                       const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        return crudo(s.puerto(), peticion(s.puerto(), "GET", ruta, false, extra));
    }
    ServidorEnMarcha s;
};

TEST_F(ArchivosServidos, rangos_en_sus_bordes) {
    const std::string datos = bytes_de_prueba(1000);
    escribir(DIRS["audios"] / "voz.mp3", datos);
    // ini and cuantos cut the expected body out of datos. Both ends of a range are inclusive, so
    // "bytes=100-" gives 999 - 100 + 1 = 900 bytes. An end past the file is pulled back to 999,
    // and a suffix longer than the file starts at 0. A start at 1000 is already one past the last
    // byte, hence 416.
    struct {
        const char* rango;  // nullptr: no Range header
        int estado;
        const char* content_range;  // "" when the reply has none
        size_t ini, cuantos;
    } casos[] = {
        {nullptr, 200, "", 0, 1000},
        {"bytes=100-", 206, "bytes 100-999/1000", 100, 900},
        {"bytes=0-99999999", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
        {"bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
        {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
        {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
        {"bytes=5000-6000", 416, "bytes */1000", 0, 0},
        {"bytes=-0", 416, "bytes */1000", 0, 0},
        // Forms that cannot be read are ignored: the whole file.
        {"bytes=abc-def", 200, "", 0, 1000},
        {"bytes=10", 200, "", 0, 1000},
        {"bytes=-", 200, "", 0, 1000},
        {"bytes=500-100", 200, "", 0, 1000},
        {"bytes=0-1,5-6", 200, "", 0, 1000},
        {"items=0-1", 200, "", 0, 1000},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.rango ? c.rango : "sin Range");
        std::vector<std::pair<std::string, std::string>> extra;
        // With a null rango the header is left out altogether, which is a different request from
        // one with an unreadable Range.
        if (c.rango) extra.emplace_back("Range", c.rango);
        auto r = get("/media/audios/voz.mp3", extra);
        ASSERT_TRUE(r.completa);
        EXPECT_EQ(r.estado, c.estado);
        // A header that is not in the reply reads as an empty string, so the 200 rows also prove
        // that Content-Range is absent.
        EXPECT_EQ(r.cabecera("Content-Range"), c.content_range);
        // A 416 has no slice of the file to compare, so the body, length and header order checks
        // do not apply to it.
        if (c.estado == 416) continue;
        EXPECT_EQ(r.cuerpo, datos.substr(c.ini, c.cuantos));
        EXPECT_EQ(r.cabecera("Content-Length"), std::to_string(c.cuantos));
        // The order of the headers is part of the check: on a 206, Content-Range sits between Date
        // and Content-Type.
        std::vector<std::string> orden = {"Server", "Date"};
        if (c.estado == 206) orden.push_back("Content-Range");
        for (auto n : {"Content-Type", "Accept-Ranges", "Content-Length"}) orden.push_back(n);
        EXPECT_EQ(r.nombres(), orden);
        EXPECT_EQ(r.cabecera("Accept-Ranges"), "bytes");
    }
}

// An empty file has no first byte, so even "bytes=0-" cannot be met, while a request without a
// range still gets the whole file. The long numbers exceed 64 bits: as a start they count as past
// the end, as an end they are cut to the last byte, 999.
TEST(LeerRango, archivo_vacio_y_numeros_enormes) {
    using T = Rango::Tipo;
    EXPECT_EQ(leer_rango("", 0).tipo, T::todo);
    EXPECT_EQ(leer_rango("bytes=0-", 0).tipo, T::imposible);
    EXPECT_EQ(leer_rango("bytes=-10", 0).tipo, T::imposible);
    EXPECT_EQ(leer_rango("bytes=99999999999999999999999-", 1000).tipo, T::imposible);
    auto r = leer_rango("bytes=10-99999999999999999999999", 1000);
    EXPECT_EQ(r.tipo, T::parcial);
    EXPECT_EQ(r.ini, 10u);
    EXPECT_EQ(r.fin, 999u);
}

TEST_F(ArchivosServidos, el_tipo_sale_de_la_extension) {
    // The rows fix these rules: the case of the extension does not matter, the last extension
    // decides ("x.tar.mp3" is audio/mpeg), and a name that is just a dot and letters, such as
    // ".wav", has no extension. Unknown or missing extensions fall back to
    // application/octet-stream.
    struct {
        const char* nombre;   // as sent in the path
        const char* archivo;  // as stored
        const char* tipo;
    } casos[] = {
        {"a.mp3", "a.mp3", "audio/mpeg"},
        {"B.WAV", "B.WAV", "audio/wav"},
        {"c.Ogg", "c.Ogg", "audio/ogg"},
        {"d.m4a", "d.m4a", "audio/mp4"},
        {"e.aac", "e.aac", "audio/aac"},
        {"f.flac", "f.flac", "audio/flac"},
        {"g.txt", "g.txt", "application/octet-stream"},
        {"sin_extension", "sin_extension", "application/octet-stream"},
        {".wav", ".wav", "application/octet-stream"},
        {"x.tar.mp3", "x.tar.mp3", "audio/mpeg"},
        // Letters and digits of any script, sent as raw UTF-8.
        {"canción-1.mp3", "canción-1.mp3", "audio/mpeg"},
        {"\xd9\xa1\xd9\xa2.ogg", "\xd9\xa1\xd9\xa2.ogg", "audio/ogg"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        escribir(DIRS["efectos"] / ruta_de_texto(c.archivo), "audio");
        auto r = get(std::string("/media/efectos/") + c.nombre);
        ASSERT_TRUE(r.completa);
        EXPECT_EQ(r.estado, 200);
        EXPECT_EQ(r.cabecera("Content-Type"), c.tipo);
        EXPECT_EQ(r.cuerpo, "audio");
    }
}

// The name is UTF-8 text in the request; on Windows it must reach the file system as such.
TEST_F(ArchivosServidos, un_nombre_con_acentos_se_sirve_en_todas_las_carpetas) {
    for (const char* carpeta : {"audios", "anuncios", "efectos"}) {
        SCOPED_TRACE(carpeta);
        // The folder's own name is the content, so a file served from the wrong folder shows in
        // the body.
        escribir(DIRS[carpeta] / ruta_de_texto("canción_ñ.mp3"), carpeta);
        auto r = get(std::string("/media/") + carpeta + "/canción_ñ.mp3");
        EXPECT_EQ(r.estado, 200);
        EXPECT_EQ(r.cuerpo, carpeta);
        // The opposite direction: from the stored path back to the address, with the accents
        // unescaped, just as the request above sent them.
        EXPECT_EQ(url_media(DIRS[carpeta] / ruta_de_texto("canción_ñ.mp3")),
                  std::string("/media/") + carpeta + "/canción_ñ.mp3");
    }
}

TEST_F(ArchivosServidos, archivos_que_faltan_y_portadas) {
    auto falta = get("/media/anuncios/nada.mp3");
    EXPECT_EQ(falta.estado, 404);
    EXPECT_EQ(falta.cuerpo, R"({"detail": "No existe el archivo"})");
    // A name made of dots is the folder above, never a file.
    EXPECT_EQ(get("/media/audios/..").estado, 404);

    // A well-formed cover name is 32 lowercase hexadecimal digits. With such a name the answer
    // depends on whether the file exists: 404 before it is written, 200 after.
    const std::string hex = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(get("/portada/" + hex + ".jpg").estado, 404);
    escribir(APP_DIR / "portadas" / (hex + ".jpg"), "JPEG");
    auto portada = get("/portada/" + hex + ".jpg");
    EXPECT_EQ(portada.estado, 200);
    EXPECT_EQ(portada.cabecera("Content-Type"), "image/jpeg");
    EXPECT_EQ(portada.cuerpo, "JPEG");
    // Uppercase digits, 31 digits and 33 digits: the shape of the name is refused with 403, not
    // reported as a missing file.
    for (const std::string& otra :
         std::vector<std::string>{"0123456789ABCDEF0123456789ABCDEF", hex.substr(1), hex + "0"}) {
        SCOPED_TRACE(otra);
        EXPECT_EQ(get("/portada/" + otra + ".jpg").estado, 403);
    }
}

// Restores the variable when it leaves scope, including when an ASSERT returns early from the
// test. Create it before the first change, since the constructor reads the value to put back.
class VariableDeParche {
  public:
    VariableDeParche() : antes_(plataforma::variable("ONDIVOX_PARCHE_DIR")) {}
    ~VariableDeParche() {
        if (antes_)
            plataforma::fijar_variable("ONDIVOX_PARCHE_DIR", *antes_);
        else
            plataforma::borrar_variable("ONDIVOX_PARCHE_DIR");
    }

  private:
    // Without a value the destructor deletes the variable instead of setting it to an empty text.
    std::optional<std::string> antes_;
};

TEST(Recurso, el_parche_solo_cuenta_si_trae_el_archivo) {
    VariableDeParche guarda;
    CarpetaTemporal parche;
    fs::path instalado = plataforma::ruta_modulo_propio().parent_path();

    plataforma::borrar_variable("ONDIVOX_PARCHE_DIR");
    EXPECT_EQ(recurso("ui.html"), instalado / "ui.html");

    escribir(parche.ruta() / "ui.html", "<p>parche</p>");
    plataforma::fijar_variable("ONDIVOX_PARCHE_DIR", parche.ruta().string());
    EXPECT_EQ(recurso("ui.html"), parche.ruta() / "ui.html");
    // The fallback works file by file: the patch folder holds ui.html but no icono.svg, so the
    // icon still comes from the installed folder.
    EXPECT_EQ(recurso("icono.svg"), instalado / "icono.svg");

    // An empty variable counts as no patch, although the folder with its ui.html still exists.
    plataforma::fijar_variable("ONDIVOX_PARCHE_DIR", "");
    EXPECT_EQ(recurso("ui.html"), instalado / "ui.html");
}

TEST_F(ArchivosServidos, la_pagina_y_el_icono_vienen_del_recurso) {
    VariableDeParche guarda;
    CarpetaTemporal parche;
    // The server is already running at this point, so the page can come from the patch only if the
    // folder is looked up when the request arrives.
    plataforma::fijar_variable("ONDIVOX_PARCHE_DIR", parche.ruta().string());
    escribir(parche.ruta() / "ui.html", "<p>página</p>");
    escribir(parche.ruta() / "icono.svg", "<svg/>");
    for (const char* ruta : {"/", "/index.html"}) {
        auto r = get(ruta);
        EXPECT_EQ(r.estado, 200) << ruta;
        EXPECT_EQ(r.cabecera("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(r.cuerpo, "<p>página</p>");
    }
    auto icono = get("/icono.svg");
    EXPECT_EQ(icono.cabecera("Content-Type"), "image/svg+xml");
    EXPECT_EQ(icono.cuerpo, "<svg/>");

    // Beside the test program there is no page: the same reply as a missing file.
    plataforma::borrar_variable("ONDIVOX_PARCHE_DIR");
    if (!fs::exists(recurso("ui.html"))) {
        auto r = get("/");
        EXPECT_EQ(r.estado, 404);
        EXPECT_EQ(r.cuerpo, R"({"detail": "No existe el archivo"})");
    }
}

}  // namespace
}  // namespace ondivox::pruebas
