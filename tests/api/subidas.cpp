/*
 * Uploads go out as raw HTTP to a running server, and each reply is checked together with what is
 * left on disk. Most tests use subir, which builds the POST and returns the raw answer; those that
 * need a chunked, cut-off or unsent body write the request themselves. The tests and the server
 * share the global paths in DIRS and ARCH, so a test can look straight into the folders the server
 * writes to. An accepted ad leaves a file, while an accepted effect leaves a file and a record in
 * the effects list.
 */
#include "api/subidas.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <cstdio>
#include <optional>

#include "api/efectos.h"
#include "core/almacen.h"
#include "core/json.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "core/url.h"
#include "tests/api/servidor_en_marcha.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

// The order of a directory iterator is unspecified, so callers take element 0 only after asserting
// that the size is 1. A missing folder throws instead of giving an empty list.
std::vector<fs::path> archivos_en(const fs::path& carpeta) {
    std::vector<fs::path> r;
    for (auto& e : fs::directory_iterator(carpeta)) r.push_back(e.path());
    return r;
}

class Subidas : public ::testing::Test {
  protected:
    RespuestaCruda subir(const std::string& destino, std::optional<std::string> nombre,
                         const std::string& cuerpo) {
        std::vector<std::pair<std::string, std::string>> extra;
        // No value sends no X-Nombre at all, while "" sends the header with an empty value: the
        // first is accepted and the second refused. The name goes out as given, so callers do
        // their own percent-encoding.
        if (nombre) extra.emplace_back("X-Nombre", *nombre);
        return crudo(s.puerto(),
                     peticion(s.puerto(), "POST", "/api/subir/" + destino, true, extra, cuerpo));
    }
    ServidorEnMarcha s;
};

TEST_F(Subidas, el_nombre_decide_la_extension) {
    struct {
        std::optional<std::string> nombre;  // X-Nombre as sent; absent: no header
        const char* extension;              // nullptr: refused
    } casos[] = {
        {"Mi%20Cu%C3%B1a%20FINAL%20.MP3", ".mp3"},
        {"Promo Verano.MP3", ".mp3"},
        {std::nullopt, ".mp3"},  // "audio.mp3"
        {"jingle.v2.flac", ".flac"},
        {"a.WaV", ".wav"},
        {"b.m4a", ".m4a"},
        {"c.aac", ".aac"},
        {"d.ogg", ".ogg"},
        {"notas.txt", nullptr},
        {"cancion.mp3.exe", nullptr},
        {".mp3", nullptr},
        {"sin_punto", nullptr},
        {"", nullptr},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre.value_or("(sin cabecera)"));
        // One server handles the whole table, so the file of the previous case must go first;
        // otherwise the checks for an empty folder or a single file would count it.
        for (auto& f : archivos_en(DIRS["anuncios"])) fs::remove(f);
        auto r = subir("anuncio", c.nombre, "ID3 bytes");
        ASSERT_TRUE(r.completa);
        if (!c.extension) {
            EXPECT_EQ(r.estado, 400);
            EXPECT_EQ(r.cuerpo,
                      R"({"detail": "Formato no soportado. Usa mp3, wav, ogg, m4a, aac o flac."})");
            EXPECT_TRUE(archivos_en(DIRS["anuncios"]).empty());
            continue;
        }
        ASSERT_EQ(r.estado, 200) << r.cuerpo;
        auto archivos = archivos_en(DIRS["anuncios"]);
        ASSERT_EQ(archivos.size(), 1u);
        std::string nombre = archivos[0].filename().string();
        // The literal ends in one backslash, which escapes the dot of the extension: ".mp3" gives
        // [0-9a-f]{12}\.mp3. Of the name that was sent, only the extension survives, in lower
        // case.
        EXPECT_TRUE(Regex(std::string("[0-9a-f]{12}\\") + c.extension).completa(nombre)) << nombre;
        EXPECT_EQ(leer(archivos[0]), "ID3 bytes");
        EXPECT_EQ(r.cuerpo, texto_json(Json{{"archivo", (DIRS["anuncios"] / nombre).string()},
                                            {"url", "/media/anuncios/" + nombre}}));
    }
}

// The announced length, 62914561, is 60 * 1024 * 1024 + 1: the smallest size over the limit.
TEST_F(Subidas, un_cuerpo_de_mas_de_60_mb_se_rechaza_sin_leerlo) {
    // Only the headers go out: the reply has to come without waiting for the body.
    std::string cabeceras =
        "POST /api/subir/anuncio HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.puerto()) +
        "\r\nX-App: ondivox\r\nX-Nombre: grande.mp3\r\nContent-Length: 62914561\r\n\r\n";
    auto r = crudo(s.puerto(), cabeceras, std::chrono::seconds(5));
    ASSERT_TRUE(r.completa) << "the server waited for the body";
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(r.cuerpo, R"({"detail": "El archivo pesa más de 60 MB"})");
    EXPECT_TRUE(archivos_en(DIRS["anuncios"]).empty());

    // The format is looked at first.
    std::string texto = cabeceras;
    texto.replace(texto.find("grande.mp3"), 10, "grande.txt");
    EXPECT_EQ(crudo(s.puerto(), texto, std::chrono::seconds(5)).cuerpo,
              R"({"detail": "Formato no soportado. Usa mp3, wav, ogg, m4a, aac o flac."})");
}

TEST_F(Subidas, exactamente_60_mb_se_aceptan) {
    std::string cuerpo(LIMITE_SUBIDA, 'x');
    // The first and last bytes differ from the filling, so a body that is shifted or loses an end
    // cannot compare equal by chance.
    cuerpo[0] = 'I';
    cuerpo.back() = 'Z';
    auto r = subir("efecto", "largo.wav", cuerpo);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    auto archivos = archivos_en(DIRS["efectos"]);
    ASSERT_EQ(archivos.size(), 1u);
    EXPECT_EQ(fs::file_size(archivos[0]), 62914560u);
    EXPECT_EQ(leer(archivos[0]), cuerpo);
}

TEST_F(Subidas, un_cuerpo_por_trozos_cumple_el_mismo_limite) {
    std::string p =
        "POST /api/subir/anuncio HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.puerto()) +
        "\r\nX-App: ondivox\r\nX-Nombre: a.mp3\r\nTransfer-Encoding: chunked\r\n\r\n";
    // 1 << 20 is 100000 in hex, which is what the size line of each chunk says. Sixty of them add
    // up to 62914560 bytes, exactly the limit.
    std::string trozo(1 << 20, 'x');
    char tam[32];
    std::snprintf(tam, sizeof tam, "%zx\r\n", trozo.size());
    for (int i = 0; i < 60; ++i) p += tam + trozo + "\r\n";
    // One more byte passes the limit, then the zero chunk ends the body. With no length announced,
    // the excess shows only by counting what arrives.
    p += "1\r\nx\r\n0\r\n\r\n";
    auto r = crudo(s.puerto(), p);
    ASSERT_TRUE(r.completa);
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(r.cuerpo, R"({"detail": "El archivo pesa más de 60 MB"})");
    EXPECT_TRUE(archivos_en(DIRS["anuncios"]).empty());
}

TEST_F(Subidas, un_cuerpo_cortado_no_deja_archivo) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket c(io);
    c.connect(
        {boost::asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(s.puerto())});
    // Only 15 of the 1000 announced bytes are sent, so the server is left waiting for the rest.
    // The buffer points into a temporary string, which lives until this blocking write returns.
    boost::asio::write(
        c, boost::asio::buffer(peticion(s.puerto(), "POST", "/api/subir/anuncio", true,
                                        {{"X-Nombre", "a.mp3"}, {"Content-Length", "1000"}}) +
                               "solo unos bytes"));
    // Wait until the partial file is being written, then hang up.
    ASSERT_TRUE(esperar_que([&] { return !archivos_en(DIRS["anuncios"]).empty(); }));
    c.close();
    // The server notices the hang-up in its own time, so the removal is polled. Without the
    // earlier wait this could pass before a file had ever existed.
    EXPECT_TRUE(esperar_que([&] { return archivos_en(DIRS["anuncios"]).empty(); }));
}

TEST_F(Subidas, un_archivo_vacio_se_rechaza) {
    for (bool declarado : {false, true}) {
        SCOPED_TRACE(declarado ? "Content-Length: 0" : "sin Content-Length");
        std::vector<std::pair<std::string, std::string>> extra = {{"X-Nombre", "nada.mp3"}};
        if (declarado) extra.emplace_back("Content-Length", "0");
        auto r = crudo(s.puerto(), peticion(s.puerto(), "POST", "/api/subir/efecto", true, extra));
        EXPECT_EQ(r.estado, 400);
        EXPECT_EQ(r.cuerpo, R"({"detail": "El archivo está vacío: no tiene audio que guardar."})");
        EXPECT_TRUE(archivos_en(DIRS["efectos"]).empty());
        // The refusal must come before the effects list is touched: not even an empty list is
        // created.
        EXPECT_FALSE(fs::exists(ARCH["efectos"]));
    }
}

// An effect whose record cannot be added leaves neither its file nor a changed list.
TEST_F(Subidas, un_efecto_sin_registro_no_deja_su_archivo) {
    const std::string antes = "[\n {\n  \"id\": \"e1\"\n }\n]";
    escribir(ARCH["efectos"], antes);
    simular_fallo(ARCH["efectos"], false, std::make_error_code(std::errc::too_many_files_open));
    auto r = subir("efecto", "golpe.wav", "RIFF");
    // An empty error code ends the simulated failure. It has to be cleared before the list is read
    // back below.
    simular_fallo(ARCH["efectos"], false, {});
    EXPECT_EQ(r.estado, 400);
    EXPECT_NE(r.cuerpo.find("No se pudo leer efectos.json"), std::string::npos) << r.cuerpo;
    EXPECT_TRUE(archivos_en(DIRS["efectos"]).empty());
    EXPECT_EQ(leer(ARCH["efectos"]), antes);
}

// A data folder beyond ASCII (a user named José on Windows): the paths in the replies are the
// UTF-8 text of the real files.
TEST_F(Subidas, una_carpeta_de_datos_con_acentos) {
    CarpetaTemporal otra;
    preparar_carpeta_datos(otra.ruta() / ruta_de_texto("José Ñúñez") / "Ondivox");
    auto anuncio = analizar_json(subir("anuncio", "cuña.mp3", "ID3").cuerpo);
    auto efecto = analizar_json(subir("efecto", "golpe.wav", "RIFF").cuerpo);
    // The global paths go back to the server's own folder before the first ASSERT, which returns
    // from the test on failure and would leave them pointing into otra.
    preparar_carpeta_datos(s.almacen().raiz());
    ASSERT_TRUE(anuncio && efecto);
    for (auto& [r, contenido] : {std::pair{*anuncio, "ID3"}, std::pair{*efecto, "RIFF"}}) {
        std::string archivo = r.value("archivo", "");
        EXPECT_NE(archivo.find("José Ñúñez"), std::string::npos) << archivo;
        EXPECT_EQ(leer(ruta_de_texto(archivo)), contenido);
    }
}

TEST_F(Subidas, cada_efecto_subido_crea_su_registro) {
    const std::string largo = "Ñandú sonoro de cuarenta y más caracteres en total";
    // Nine uploads are one more than the palette's cycle of eight, so the last one (8 % 8 = 0)
    // must get the first colour again.
    for (int i = 0; i < 9; ++i) {
        std::string nombre =
            i == 0 ? codificar_url(largo + ".MP3") : "efecto" + std::to_string(i) + ".wav";
        auto r = subir("efecto", nombre, "RIFF" + std::to_string(i));
        ASSERT_EQ(r.estado, 200) << r.cuerpo;
        auto efecto = analizar_json(r.cuerpo);
        ASSERT_TRUE(efecto);
        std::vector<std::string> claves;
        for (auto& [k, v] : efecto->items()) claves.push_back(k);
        // The comparison includes the order of the fields, which is not alphabetical, so the JSON
        // type has to keep insertion order.
        EXPECT_EQ(claves, (std::vector<std::string>{"id", "nombre", "archivo", "url", "color",
                                                    "tecla", "volumen", "salida", "loop"}));
        EXPECT_TRUE(Regex("[0-9a-f]{10}").completa((*efecto)["id"].get<std::string>()));
        EXPECT_EQ((*efecto)["color"], COLORES_EFECTO[i % 8]);
        fs::path archivo = (*efecto)["archivo"].get<std::string>();
        EXPECT_EQ(archivo.parent_path(), DIRS["efectos"]);
        EXPECT_EQ(leer(archivo), "RIFF" + std::to_string(i));
        EXPECT_EQ((*efecto)["url"], "/media/efectos/" + archivo.filename().string());
        EXPECT_EQ((*efecto)["tecla"], "");
        EXPECT_EQ((*efecto)["volumen"], 100);
        EXPECT_EQ((*efecto)["salida"], "pc");
        EXPECT_EQ((*efecto)["loop"], false);
        if (i == 0) {
            // The sent name has 50 characters before its extension; the record keeps the text cut
            // to 40, without ".MP3".
            EXPECT_EQ((*efecto)["nombre"], cortar(largo, 40));
        }
        if (i == 1) {
            EXPECT_EQ((*efecto)["nombre"], "efecto1");
        }
        // New records go at the end of the list, and the reply must equal the stored one field by
        // field.
        EXPECT_EQ(leer_json("efectos", nullptr).back(), *efecto);
    }
    auto lista = leer_json("efectos", nullptr);
    ASSERT_EQ(lista.size(), 9u);
    EXPECT_EQ(lista[8]["color"], "#22d3ee");
}

}  // namespace
}  // namespace ondivox::pruebas
