// Where the page can listen to a file of the media folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ondivox {

// "/media/{carpeta}/{nombre}" for a file whose folder is named "audios", "anuncios" or
// "efectos"; absent for a file anywhere else.
std::optional<std::string> url_media(const std::filesystem::path& archivo);

}  // namespace ondivox
