#include "core/rutas.h"

namespace ondivox {

std::filesystem::path ruta_de_texto(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string texto_de_ruta(const std::filesystem::path& ruta) {
    std::u8string t = ruta.u8string();
    return std::string(t.begin(), t.end());
}

}  // namespace ondivox
