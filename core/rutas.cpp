/*
 * Converts paths to and from UTF-8 text and tests whether a path lies below a folder. The test
 * compares the root names, resolves both paths and then walks them part by part, so
 * /media/audio2/x does not count as lying in /media/audio.
 */
#include "core/rutas.h"

#include <system_error>

#include "platform/rutas.h"

namespace ondivox {

std::filesystem::path ruta_de_texto(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string texto_de_ruta(const std::filesystem::path& ruta) {
    std::u8string t = ruta.u8string();
    return std::string(t.begin(), t.end());
}

std::optional<std::filesystem::path> dentro_de(const std::filesystem::path& carpeta,
                                               const std::filesystem::path& ruta) {
    namespace fs = std::filesystem;
    if (ruta.empty()) return std::nullopt;
    std::error_code ec;
    fs::path absoluta = fs::absolute(ruta, ec), raiz = fs::absolute(carpeta, ec);
    // This comes before the resolving below, so a path on another root is refused without being
    // followed.
    if (ec || !plataforma::mismo_nombre(absoluta.root_name(), raiz.root_name()))
        return std::nullopt;
    auto real = plataforma::ruta_resuelta(absoluta);
    auto base = plataforma::ruta_resuelta(raiz);
    if (!real || !base) return std::nullopt;
    auto r = real->begin();
    for (auto& parte : *base) {
        // A final separator of the folder adds an empty part, which names nothing.
        if (parte.empty()) continue;
        // The path ended first or differs at this part, so it is outside the folder.
        if (r == real->end() || !plataforma::mismo_nombre(*r, parte)) return std::nullopt;
        ++r;
    }
    // Something below the folder, not the folder itself.
    for (; r != real->end(); ++r)
        if (!r->empty()) return real;
    return std::nullopt;
}

}  // namespace ondivox
