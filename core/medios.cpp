/*
 * Maps a media file's path to its page address.
 */
#include "core/medios.h"

#include "core/rutas.h"

namespace ondivox {

std::optional<std::string> url_media(const std::filesystem::path& archivo) {
    if (!archivo.has_filename()) return std::nullopt;
    std::string carpeta = texto_de_ruta(archivo.parent_path().filename());
    // Only the immediate folder counts: "x/audios/a.mp3" gives "/media/audios/a.mp3", but
    // "audios/x/a.mp3" is absent.
    if (carpeta != "audios" && carpeta != "anuncios" && carpeta != "efectos") return std::nullopt;
    return "/media/" + carpeta + "/" + texto_de_ruta(archivo.filename());
}

}  // namespace ondivox
