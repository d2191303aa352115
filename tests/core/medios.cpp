/*
 * Checks that url_media gives "/media/", the folder and the file name for files in efectos, audios
 * and anuncios, and no value for other paths.
 */
#include "core/medios.h"

#include <gtest/gtest.h>

#include "core/rutas.h"

namespace ondivox {
namespace {

TEST(UrlMedia, solo_para_las_carpetas_de_medios) {
    struct {
        const char* archivo;
        std::optional<std::string> url;
    } casos[] = {
        {"/datos/Ondivox/efectos/ab12.mp3", "/media/efectos/ab12.mp3"},
        {"/datos/Ondivox/audios/20250101_101010_abcdef.mp3",
         "/media/audios/20250101_101010_abcdef.mp3"},
        {"/datos/Ondivox/anuncios/mi cuña.wav", "/media/anuncios/mi cuña.wav"},
        {"/datos/Ondivox/Audios/a.mp3", std::nullopt},
        {"/datos/Ondivox/otros/a.mp3", std::nullopt},
        {"/datos/Ondivox/audios/", std::nullopt},
        {"a.mp3", std::nullopt},
    };
    // Letter case counts ("Audios" is refused), a path without a file name or a folder gives
    // nothing, and spaces and "ñ" stay unescaped in the URL.
    for (auto& c : casos) EXPECT_EQ(url_media(ruta_de_texto(c.archivo)), c.url) << c.archivo;
}

}  // namespace
}  // namespace ondivox
