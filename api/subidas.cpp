#include "api/subidas.h"

#include <system_error>

#include "api/archivos.h"
#include "api/efectos.h"
#include "api/manejador.h"
#include "core/almacen.h"
#include "core/errores.h"
#include "core/identificadores.h"
#include "core/rutas.h"
#include "core/url.h"
#include "platform/sistema.h"

namespace ondivox {

namespace fs = std::filesystem;

const std::set<std::string> EXTENSIONES_SUBIDA = {".mp3", ".wav", ".ogg", ".m4a", ".aac", ".flac"};

namespace {

const char* DEMASIADO_GRANDE = "El archivo pesa más de 60 MB";
const char* VACIO = "El archivo está vacío: no tiene audio que guardar.";

struct Subida {
    fs::path archivo;
    std::string nombre;  // as the user chose it, decoded
};

// Checks the name and the declared size before any of the body is read, then streams the
// body to a temporary file that only becomes the new file once it is whole and on disk.
Subida recibir(Manejador& m, const std::string& carpeta) {
    std::string nombre =
        m.tiene_cabecera("X-Nombre") ? decodificar_url(m.cabecera("X-Nombre")) : "audio.mp3";
    std::string ext = extension_de(nombre);
    if (!EXTENSIONES_SUBIDA.count(ext))
        throw ErrorUsuario("Formato no soportado. Usa mp3, wav, ogg, m4a, aac o flac.");
    auto declarada = m.longitud_declarada();
    if (declarada && *declarada > LIMITE_SUBIDA) throw ErrorUsuario(DEMASIADO_GRANDE);
    if (declarada && *declarada == 0) throw ErrorUsuario(VACIO);

    fs::path destino = DIRS.at(carpeta) / ruta_de_texto(id_corto(12) + ext);
    plataforma::ArchivoNuevo f(ruta_temporal(destino), destino);
    std::uint64_t total = 0;
    m.leer_cuerpo([&](std::string_view trozo) {
        total += trozo.size();
        // A body without a declared length (chunked) meets the same limits.
        if (total > LIMITE_SUBIDA) throw ErrorUsuario(DEMASIADO_GRANDE);
        f.escribir(trozo);
    });
    if (total == 0) throw ErrorUsuario(VACIO);
    f.colocar();
    return {destino, nombre};
}

}  // namespace

Respuesta subir_anuncio(Manejador& m) {
    auto s = recibir(m, "anuncios");
    return Json{{"archivo", texto_de_ruta(s.archivo)},
                {"url", "/media/anuncios/" + texto_de_ruta(s.archivo.filename())}};
}

Respuesta subir_efecto(Manejador& m) {
    auto s = recibir(m, "efectos");
    try {
        return crear_efecto(s.archivo, s.nombre);
    } catch (...) {
        // Without its record nobody would ever delete the file.
        std::error_code ec;
        fs::remove(s.archivo, ec);
        throw;
    }
}

}  // namespace ondivox
