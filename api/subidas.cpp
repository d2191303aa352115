#include "api/subidas.h"

#include <fstream>
#include <system_error>

#include "api/archivos.h"
#include "api/efectos.h"
#include "api/manejador.h"
#include "core/almacen.h"
#include "core/errores.h"
#include "core/identificadores.h"
#include "core/url.h"
#include "platform/sistema.h"

namespace ondivox {

namespace fs = std::filesystem;

const std::set<std::string> EXTENSIONES_SUBIDA = {".mp3", ".wav", ".ogg", ".m4a", ".aac", ".flac"};

namespace {

const char* DEMASIADO_GRANDE = "El archivo pesa más de 60 MB";

struct Subida {
    fs::path archivo;
    std::string nombre;  // as the user chose it, decoded
};

// Checks the name and the declared size before any of the body is read, then streams the
// body to a temporary file that only becomes the new file once it is whole.
Subida recibir(Manejador& m, const std::string& carpeta) {
    std::string nombre =
        m.tiene_cabecera("X-Nombre") ? decodificar_url(m.cabecera("X-Nombre")) : "audio.mp3";
    std::string ext = extension_de(nombre);
    if (!EXTENSIONES_SUBIDA.count(ext))
        throw ErrorUsuario("Formato no soportado. Usa mp3, wav, ogg, m4a, aac o flac.");
    if (auto n = m.longitud_declarada(); n && *n > LIMITE_SUBIDA)
        throw ErrorUsuario(DEMASIADO_GRANDE);

    fs::path destino = DIRS.at(carpeta) / (id_corto(12) + ext);
    fs::path tmp = destino;
    tmp += ".tmp";
    try {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f)
            throw std::system_error(errno, std::generic_category(),
                                    "no se puede escribir " + tmp.string());
        std::uint64_t total = 0;
        m.leer_cuerpo([&](std::string_view trozo) {
            total += trozo.size();
            // A body without a declared length (chunked) meets the same limit.
            if (total > LIMITE_SUBIDA) throw ErrorUsuario(DEMASIADO_GRANDE);
            f.write(trozo.data(), static_cast<std::streamsize>(trozo.size()));
        });
        f.close();
        if (!f)
            throw std::system_error(errno, std::generic_category(),
                                    "no se pudo escribir " + tmp.string());
        plataforma::reemplazar_archivo(tmp, destino);
    } catch (...) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
    return {destino, nombre};
}

}  // namespace

Respuesta subir_anuncio(Manejador& m) {
    auto s = recibir(m, "anuncios");
    return Json{{"archivo", s.archivo.string()},
                {"url", "/media/anuncios/" + s.archivo.filename().string()}};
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
