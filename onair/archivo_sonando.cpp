/*
 * Finds out the song on air from a text file that the playout program writes. The path comes from
 * the settings or from the program's entry in PROGRAMAS; the bytes are decoded, the first line
 * with text is taken, and that line is split into artist and title. The steps share no changing
 * state, so each call reads the file afresh.
 */
#include "onair/archivo_sonando.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/configuracion.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "platform/sistema.h"

namespace ondivox {

namespace {

// Code page 1252 from 0x80 to 0x9F; 0 marks the five bytes it leaves undefined.
constexpr char32_t CP1252_ALTO[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes outside 0x80 to 0x9F equal their code point, so 0xE9 becomes U+00E9. One undefined byte
// rejects the whole text, which lets the caller turn to ISO 8859-1.
std::optional<std::string> desde_cp1252(std::string_view bytes) {
    std::u32string r;
    r.reserve(bytes.size());
    for (unsigned char b : bytes) {
        if (b >= 0x80 && b < 0xA0) {
            char32_t c = CP1252_ALTO[b - 0x80];
            if (c == 0) return std::nullopt;
            r.push_back(c);
        } else {
            r.push_back(b);
        }
    }
    return a_utf8(r);
}

std::string desde_latin1(std::string_view bytes) {
    std::u32string r(bytes.begin(), bytes.end());
    // Where char is signed, the copy above turns 0xE9 into 0xFFFFFFE9; going through unsigned char
    // gives back 0xE9.
    for (size_t i = 0; i < bytes.size(); ++i) r[i] = static_cast<unsigned char>(bytes[i]);
    return a_utf8(r);
}

bool fin_de_linea(char32_t c) {
    switch (c) {
        case U'\n':
        case U'\r':
        case 0x0B:
        case 0x0C:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x85:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string decodificar_sonando(std::string_view bytes) {
    std::string_view sin_bom = bytes;
    if (sin_bom.substr(0, 3) == "\xEF\xBB\xBF") sin_bom.remove_prefix(3);
    // UTF-8 has to be tried first: code page 1252 would also accept the two bytes of an "é" (C3
    // A9), but as two characters.
    if (es_utf8(sin_bom)) return std::string(sin_bom);
    if (auto t = desde_cp1252(bytes)) return *t;
    return desde_latin1(bytes);
}

std::string primera_linea(std::string_view texto) {
    // Searched by code point, since ends such as U+2028 take several bytes in UTF-8.
    std::u32string t = a_u32(texto);
    size_t i = 0;
    while (i < t.size()) {
        size_t fin = i;
        while (fin < t.size() && !fin_de_linea(t[fin])) ++fin;
        std::string linea = recortar(a_utf8(std::u32string_view(t).substr(i, fin - i)));
        if (!linea.empty()) return linea;
        i = fin + 1;  // CR LF is two ends around an empty line: the same for this search
    }
    return "";
}

Json pista_de_linea(const std::string& linea, const std::string& formato) {
    std::string artista, titulo = linea;
    // Only the first separator splits: "A - B - C" gives "A" and "B - C", so a title may hold one
    // but an artist placed first may not.
    if (size_t i = linea.find(" - "); i != std::string::npos) {
        std::string antes = recortar(linea.substr(0, i)), despues = recortar(linea.substr(i + 3));
        if (formato == "titulo_artista") {
            titulo = antes;
            artista = despues;
        } else {
            artista = antes;
            titulo = despues;
        }
    }
    return Json{{"artista", artista}, {"titulo", recortar(titulo)},
                {"album", ""},        {"anio", ""},
                {"genero", ""},       {"duracion", ""},
                {"locucion", false}};
}

std::pair<std::string, Json> leer_archivo_sonando(const Json& c) {
    std::string ruta = texto(campo(c, "np_archivo"));
    if (ruta.empty()) {
        const std::string programa = texto(campo(c, "programa"));
        // The program's usual file serves only when the settings name none.
        for (auto& p : PROGRAMAS)
            if (p.clave == programa) ruta = p.archivo;
    }
    if (ruta.empty())
        throw ErrorUsuario("Indica en Ajustes el archivo donde " + nombre_programa(c) +
                           " escribe la canción que suena.");
    const std::filesystem::path camino = ruta_de_texto(ruta);
    std::error_code ec;
    // With ec a failed check throws nothing and counts as a file that is not there.
    if (!std::filesystem::exists(camino, ec))
        throw ErrorUsuario("No encuentro el archivo " + ruta + ". Revisa la ruta en Ajustes.");
    std::optional<std::string> bytes = plataforma::leer_archivo(camino);
    if (!bytes) throw std::runtime_error("No se pudo leer el archivo " + ruta + ".");
    // A file with nothing but white space is no error: the line is "" and the record has an empty
    // artist and title.
    std::string linea = primera_linea(decodificar_sonando(*bytes));
    return {linea, pista_de_linea(linea, texto(campo(c, "np_formato")))};
}

}  // namespace ondivox
