/*
 * Checks with tables how raw tags become clean titles and artist names, which values are mere
 * filler, and what key an artist is compared by. Rows pair raw text with the exact result
 * expected, and counterexamples mark where a rule must stop, such as Vanessa, which is no filler
 * although VA is.
 */
#include "announcer/etiquetas.h"

#include <gtest/gtest.h>

namespace ondivox {
namespace {

struct Caso {
    const char* entra;
    const char* sale;
};

// A note goes whether it stands in brackets or at the end, but (Live) stays while (En Vivo) goes.
// A title that is nothing but a bracketed filler comes out empty.
TEST(LimpiarEtiqueta, TitulosSucios) {
    const Caso casos[] = {
        {"Corazón Partido (Video Oficial) [Descarga Gratis]", "Corazón Partido"},
        {"Te Amo - By Los Primos [Audio]", "Te Amo"},
        {"Te Amo – por Los Primos", "Te Amo"},
        {"Mi Canción Primicia 2013", "Mi Canción"},
        {"La Noche (En Vivo)", "La Noche"},
        {"Amor Eterno (Remix 2017)", "Amor Eterno"},
        {"Luna Videoclip", "Luna"},
        {"Luna (video clip) Estreno", "Luna"},
        {"Sol VIDEO OFICIAL HD", "Sol"},
        {"Vivir (Live)", "Vivir (Live)"},
        {"Remastered (Remastered 2009)", "Remastered"},
        {"Bailando (feat. Descemer Bueno)", "Bailando (feat. Descemer Bueno)"},
        // Whole words only: "videos" and "oficialmente" are no notes, nor a five-digit number.
        {"Mis Videos (Oficialmente Tuyo)", "Mis Videos (Oficialmente Tuyo)"},
        {"Cuenta 20155 (Lado 20155)", "Cuenta 20155 (Lado 20155)"},
        {"01. Tren al Sur_", "01. Tren al Sur"},
        {"  --Hola   Mundo..  ", "Hola Mundo"},
        {"[Sin título]", ""},
        {"Бесаме мучо (Official Video)", "Бесаме мучо"},
        {"Standby Me", "Standby Me"},
        {"", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(_limpiar_etiqueta(c.entra), c.sale) << c.entra;
}

// With true as second argument a leading mix and a closing year go as well: Mix Los Primos 2019
// gives Los Primos. The 5 of Grupo 5 and the 182 of Blink-182 are no years and stay.
TEST(LimpiarEtiqueta, ReglasSoloDeArtista) {
    const Caso casos[] = {
        {"Mix Los Primos 2019", "Los Primos"},
        {"  mix   Grupo 5", "Grupo 5"},
        {"Mixtape 2001", "Mixtape"},
        {"Banda 2019 ", "Banda"},
        {"Blink-182", "Blink-182"},
        {"Maná [Remix]", "Maná"},
    };
    for (const auto& c : casos) EXPECT_EQ(_limpiar_etiqueta(c.entra, true), c.sale) << c.entra;
    // As a title the year and the mix stay.
    EXPECT_EQ(_limpiar_etiqueta("Mix Los Primos 2019"), "Mix Los Primos 2019");
}

// The whole value must be filler: Track 05 is, Track 5 (Remix) is not. Empty text does not count
// as filler.
TEST(Basura, ArtistasYTitulosDeRelleno) {
    for (const char* a : {"Artista Desconocido", "<Unknown>", "n/a", "VA", "Various Artists ",
                          "  NULL.", "sin artista", "Unknown Artist"})
        EXPECT_TRUE(_basura_art(a)) << a;
    for (const char* a : {"", "Unknown Mortal Orchestra", "Vanessa", "N/A N/A", "Artistas"})
        EXPECT_FALSE(_basura_art(a)) << a;
    for (const char* t : {"Track 05", "Pista 3", "[Sin título]", "AudioTrack 12", "Untitled.",
                          "track", "Sin titulo 7", "Audio Track", "pista12"})
        EXPECT_TRUE(_basura_tit(t)) << t;
    for (const char* t : {"", "Tracks", "Track 5 (Remix)", "La pista de baile", "Untitled Love"})
        EXPECT_FALSE(_basura_tit(t)) << t;
}

// The key ends before feat. or ft. Letters of other alphabets drop out, so BTS 방탄소년단 gives bts and
// Кино gives an empty key.
TEST(NormArt, ClavesDeArtista) {
    const Caso casos[] = {
        {"Beyoncé (Live)", "beyonce"},
        {"Mötley Crüe", "motleycrue"},
        {"Daft Punk", "daftpunk"},
        {"Bad Bunny feat. Drake", "badbunny"},
        {"Bad Bunny FT Drake", "badbunny"},
        {"Los Ángeles Azules [Remix]", "losangelesazules"},
        {"ÑEJO & Dálmata", "nejodalmata"},
        {"Grupo 5", "grupo5"},
        {"BTS 방탄소년단", "bts"},
        {"Кино", ""},
        {"周杰倫", ""},
        {"", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(_norm_art(c.entra), c.sale) << c.entra;
}

}  // namespace
}  // namespace ondivox
