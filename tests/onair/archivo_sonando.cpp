/*
 * Checks how the text file a playout program writes becomes a track record: bytes are decoded, the
 * first line with text is taken, and that line is split into artist and title. The first tests
 * feed these steps directly with values in memory. The last two go through leer_archivo_sonando
 * with a configuration, for a file that exists and for the messages when there is none to read.
 */
#include "onair/archivo_sonando.h"

#include <gtest/gtest.h>

#include "core/configuracion.h"
#include "core/errores.h"
#include "core/rutas.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox {
namespace {

using pruebas::CarpetaTemporal;

TEST(ArchivoSonando, DecodificacionYPrimeraLinea) {
    // UTF-8 is tried first and its mark dropped. If the bytes are not valid UTF-8, the whole text
    // is read as Windows-1252, mark included, which then shows as three characters; bytes
    // undefined there make it Latin-1. Some literals are split because a hex escape would swallow
    // a following letter such as "a".
    struct Caso {
        const char* que;
        std::string bytes, linea;
    } casos[] = {
        {"vacío", "", ""},
        {"solo blancos", " \r\n\t\r\n\xC2\xA0\n", ""},
        {"líneas en blanco delante", "\n\n  \r\n   Maná - Oye  \r\nOtra\r\n", "Maná - Oye"},
        {"utf-8 con marca",
         "\xEF\xBB\xBF"
         "Canci\xC3\xB3n\r\n",
         "Canci\xC3\xB3n"},
        {"marca y nada más", "\xEF\xBB\xBF\r\n", ""},
        {"1252",
         "Canci\xF3n de \xD1"
         "and\xFA \x96 \x80 \x85\r\n",
         "Canci\xC3\xB3n de \xC3\x91"
         "and\xC3\xBA \xE2\x80\x93 \xE2\x82\xAC \xE2\x80\xA6"},
        {"marca y luego 1252",
         "\xEF\xBB\xBF"
         "a\xE9",
         "\xC3\xAF\xC2\xBB\xC2\xBF"
         "a\xC3\xA9"},
        {"fuera de 1252: latin-1", "Ol\xE1 \x81\x9D", "Ol\xC3\xA1 \xC2\x81\xC2\x9D"},
        {"solo CR", "\r\rUno\rDos", "Uno"},
        {"separador de línea",
         "\xE2\x80\xA8Uno\xE2\x80\xA9"
         "Dos",
         "Uno"},
        {"NEL, VT, FF, FS, GS, RS",
         "\xC2\x85\x0B\x0C\x1C\x1D\x1E Uno\x1E"
         "Dos",
         "Uno"},
        {"sin salto final", "Una sola", "Una sola"},
    };
    // Blank lines are skipped, a non-breaking space counting as blank, and the line found is
    // trimmed. A lone CR and the Unicode separators also end a line.
    for (auto& c : casos) EXPECT_EQ(primera_linea(decodificar_sonando(c.bytes)), c.linea) << c.que;
}

// The cut is at the first hyphen with a space on both sides, so "Title - Remix" stays whole and
// "AC-DC -Back" is not split. Without a cut, the whole line is the title. An unknown format is
// read as artist first.
TEST(ArchivoSonando, ArtistaYTitulo) {
    struct Caso {
        std::string linea, formato, artista, titulo;
    } casos[] = {
        {"Artist - Title - Remix", "artista_titulo", "Artist", "Title - Remix"},
        {"Artist - Title - Remix", "titulo_artista", "Title - Remix", "Artist"},
        {"Artist - Title", "otro", "Artist", "Title"},
        {"A  -   B", "artista_titulo", "A", "B"},
        {"Solo un título", "artista_titulo", "", "Solo un título"},
        {"AC-DC -Back", "artista_titulo", "", "AC-DC -Back"},
        {" - B", "artista_titulo", "", "B"},
        {"", "artista_titulo", "", ""},
    };
    for (auto& c : casos) {
        Json p = pista_de_linea(c.linea, c.formato);
        EXPECT_EQ(p["artista"], c.artista) << c.linea << " " << c.formato;
        EXPECT_EQ(p["titulo"], c.titulo) << c.linea << " " << c.formato;
        EXPECT_EQ(p["album"], "");
        EXPECT_EQ(p["locucion"], false);
    }
}

// The file opens with a blank line and holds a Windows-1252 byte, so decoding and line choice are
// exercised together. Both the line and the track come back.
TEST(ArchivoSonando, LeeElArchivoConfigurado) {
    CarpetaTemporal tmp;
    auto ruta = tmp.ruta() / "Canción actual.txt";
    pruebas::escribir(ruta, "\r\nShakira - Ojos as\xED\r\n");
    Json c = CFG_DEF;
    c["programa"] = "otro";
    c["np_archivo"] = texto_de_ruta(ruta);
    auto [linea, pista] = leer_archivo_sonando(c);
    EXPECT_EQ(linea, "Shakira - Ojos as\xC3\xAD");
    EXPECT_EQ(pista, (Json{{"artista", "Shakira"},
                           {"titulo", "Ojos as\xC3\xAD"},
                           {"album", ""},
                           {"anio", ""},
                           {"genero", ""},
                           {"duracion", ""},
                           {"locucion", false}}));
}

// An empty path falls back on the program's default. Programs without one ask for the setting,
// while a path that leads nowhere is quoted in the message.
TEST(ArchivoSonando, Mensajes) {
    CarpetaTemporal tmp;
    const std::string falta = texto_de_ruta(tmp.ruta() / "no" / "está.txt");
    struct Caso {
        std::string programa, np_archivo, mensaje;
    } casos[] = {
        {"jazler", "", "Indica en Ajustes el archivo donde Jazler escribe la canción que suena."},
        {"otro", "",
         "Indica en Ajustes el archivo donde Otro programa escribe la canción que suena."},
        {"jazler", falta, "No encuentro el archivo " + falta + ". Revisa la ruta en Ajustes."},
        // The program's own default, as configured.
        {"zararadio", "",
         "No encuentro el archivo C:\\Program Files (x86)\\ZaraSoft\\ZaraRadio\\CurrentSong.txt. "
         "Revisa la ruta en Ajustes."},
    };
    for (auto& c : casos) {
        Json conf = CFG_DEF;
        conf["programa"] = c.programa;
        conf["np_archivo"] = c.np_archivo;
        try {
            leer_archivo_sonando(conf);
            // Records the failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << "sin error: " << c.mensaje;
        } catch (const ErrorUsuario& e) {
            EXPECT_EQ(e.what(), c.mensaje);
        }
    }
}

}  // namespace
}  // namespace ondivox
