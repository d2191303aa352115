// duracion_mp3 against files made by real encoders, measured again by mpg123.
#include <gtest/gtest.h>

#include <string>

#include "core/texto.h"
#include "onair/duracion_mp3.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/onair/programas_externos.h"

namespace ondivox {
namespace {

namespace fs = std::filesystem;
using namespace pruebas;

struct Codificacion {
    const char* nombre;
    const char* programa;  // "lame" or "ffmpeg"
    int hz;
    int canales;
    // {wav} and {mp3} are filled with quoted paths.
    const char* orden;
};

const char* const FFMPEG = "ffmpeg -nostdin -loglevel error -y -i {wav} ";

const Codificacion CODIFICACIONES[] = {
    // lame writes an Info (CBR) or Xing (VBR) frame with its LAME tag unless told -t.
    {"lame_cbr_44100", "lame", 44100, 2, "lame --quiet -b 128 {wav} {mp3}"},
    {"lame_cbr_48000", "lame", 48000, 1, "lame --quiet -b 160 {wav} {mp3}"},
    {"lame_cbr_32000", "lame", 32000, 2, "lame --quiet -b 96 {wav} {mp3}"},
    {"lame_cbr_22050", "lame", 22050, 1, "lame --quiet -b 64 {wav} {mp3}"},
    {"lame_cbr_24000", "lame", 24000, 2, "lame --quiet -b 64 {wav} {mp3}"},
    {"lame_cbr_16000", "lame", 16000, 1, "lame --quiet -b 48 {wav} {mp3}"},
    {"lame_cbr_11025", "lame", 11025, 1, "lame --quiet -b 32 {wav} {mp3}"},
    {"lame_cbr_12000", "lame", 12000, 2, "lame --quiet -b 32 {wav} {mp3}"},
    {"lame_cbr_8000", "lame", 8000, 1, "lame --quiet -b 16 {wav} {mp3}"},
    {"lame_sin_info_44100", "lame", 44100, 2, "lame --quiet -t -b 128 {wav} {mp3}"},
    {"lame_sin_info_8000", "lame", 8000, 1, "lame --quiet -t -b 24 {wav} {mp3}"},
    {"lame_vbr_44100", "lame", 44100, 2, "lame --quiet -V 4 {wav} {mp3}"},
    {"lame_vbr_22050", "lame", 22050, 1, "lame --quiet -V 2 {wav} {mp3}"},
    {"lame_vbr_11025", "lame", 11025, 1, "lame --quiet -V 6 {wav} {mp3}"},
    {"lame_id3v2_48000", "lame", 48000, 2,
     "lame --quiet -b 192 --id3v2-only --tt \"Rayando el sol\" --ta \"Maná\" {wav} {mp3}"},
    {"lame_id3v2_sin_info_16000", "lame", 16000, 1,
     "lame --quiet -t -b 40 --add-id3v2 --tt \"Hora exacta\" {wav} {mp3}"},
    {"lame_vbr_id3v2_grande", "lame", 44100, 2,
     "lame --quiet -V 5 --id3v2-only --pad-id3v2-size 100000 --tt Portada {wav} {mp3}"},
    // ffmpeg writes an ID3v2 tag and a Xing/Info frame unless told otherwise.
    {"ffmpeg_cbr_44100", "ffmpeg", 44100, 2, "{ffmpeg}-c:a libmp3lame -b:a 128k {mp3}"},
    {"ffmpeg_vbr_24000", "ffmpeg", 24000, 1, "{ffmpeg}-c:a libmp3lame -q:a 5 {mp3}"},
    {"ffmpeg_sin_xing_32000", "ffmpeg", 32000, 2,
     "{ffmpeg}-c:a libmp3lame -b:a 96k -write_xing 0 {mp3}"},
    {"ffmpeg_sin_etiquetas_12000", "ffmpeg", 12000, 1,
     "{ffmpeg}-c:a libmp3lame -b:a 24k -write_xing 0 -id3v2_version 0 {mp3}"},
    {"ffmpeg_vbr_8000", "ffmpeg", 8000, 1, "{ffmpeg}-c:a libmp3lame -q:a 7 {mp3}"},
};

class DuracionMp3Codificadores : public ::testing::TestWithParam<Codificacion> {};

// Encodes a WAV of 2.3 s with the case's line; the path of the result, or absent.
std::optional<fs::path> codificar(const CarpetaTemporal& tmp, const Codificacion& c,
                                  const char* extension = ".mp3") {
    fs::path wav = tmp.ruta() / "fuente.wav";
    fs::path mp3 = tmp.ruta() / (std::string(c.nombre) + extension);
    escribir_wav(wav, c.hz, c.canales, 2.3);
    std::string orden =
        rellenar(c.orden, {{"ffmpeg", Regex(R"(\{wav\})").reemplazar(FFMPEG, entre_comillas(wav))},
                           {"wav", entre_comillas(wav)},
                           {"mp3", entre_comillas(mp3)}});
    if (!ejecutar(orden, tmp.ruta() / "registro.txt")) {
        ADD_FAILURE() << orden << "\n" << leer(tmp.ruta() / "registro.txt");
        return std::nullopt;
    }
    return mp3;
}

// Exact against mpg123 without gapless trimming, which also counts every audio frame and
// skips the encoder's Xing/Info frame. With gapless trimming mpg123 drops the encoder delay
// (576 + 529 samples) and the final padding recorded in the LAME tag, which belong to the
// file's playing time for a playout program; so the measure may exceed it by up to three
// frames, and never fall short of it.
TEST_P(DuracionMp3Codificadores, CoincideConMpg123) {
    const Codificacion& c = GetParam();
    if (!hay_programa(c.programa)) GTEST_SKIP() << c.programa << " no está instalado";
    if (!hay_programa("mpg123")) GTEST_SKIP() << "mpg123 no está instalado";
    CarpetaTemporal tmp;
    auto mp3 = codificar(tmp, c);
    ASSERT_TRUE(mp3);

    auto d = duracion_mp3(*mp3);
    auto todas = muestras_mpg123(*mp3, false);
    auto oidas = muestras_mpg123(*mp3, true);
    ASSERT_TRUE(d);
    ASSERT_TRUE(todas && oidas);
    EXPECT_NEAR(*d * c.hz, static_cast<double>(*todas), 1e-6);

    double trama = (c.hz >= 32000 ? 1152.0 : 576.0);
    double exceso = *d * c.hz - static_cast<double>(*oidas);
    EXPECT_GE(exceso, -1e-6);
    EXPECT_LE(exceso, 3 * trama);
    // And the harness itself: the encoders kept the sampling rate and the length.
    EXPECT_NEAR(*d, 2.3, 0.25);
}

INSTANTIATE_TEST_SUITE_P(Codificadores, DuracionMp3Codificadores,
                         ::testing::ValuesIn(CODIFICACIONES),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST(DuracionMp3Codificadores, CapaDosDeFfmpegNoCuenta) {
    if (!hay_programa("ffmpeg") || !hay_programa("mpg123")) GTEST_SKIP() << "falta ffmpeg o mpg123";
    CarpetaTemporal tmp;
    auto mp2 = codificar(
        tmp, {"capa_dos", "ffmpeg", 44100, 2, "{ffmpeg}-c:a mp2 -b:a 192k -f mp2 {mp3}"}, ".mp2");
    ASSERT_TRUE(mp2);
    EXPECT_GT(muestras_mpg123(*mp2, false).value_or(0), 0);  // real audio, just not Layer III
    EXPECT_FALSE(duracion_mp3(*mp2));
}

// A real stream turned into free format: every header's bit-rate index set to 0. mpg123
// still plays it; the measure refuses it, since free-format frames carry no length.
TEST(DuracionMp3Codificadores, FormatoLibreNoCuenta) {
    if (!hay_programa("lame") || !hay_programa("mpg123")) GTEST_SKIP() << "falta lame o mpg123";
    CarpetaTemporal tmp;
    auto mp3 = codificar(tmp, {"libre", "lame", 44100, 1, "lame --quiet -t -b 128 {wav} {mp3}"});
    ASSERT_TRUE(mp3);
    std::string b = leer(*mp3);
    size_t i = 0, tramas = 0;
    while (i + 4 <= b.size()) {
        ASSERT_EQ(static_cast<unsigned char>(b[i]), 0xFF) << i;
        size_t largo = 417 + ((b[i + 2] >> 1) & 1);  // 128 kbit/s at 44100 Hz
        b[i + 2] = static_cast<char>(b[i + 2] & 0x0F);
        i += largo;
        ++tramas;
    }
    fs::path libre = tmp.ruta() / "formato_libre.mp3";
    escribir(libre, b);
    EXPECT_EQ(muestras_mpg123(libre, false).value_or(0), static_cast<long long>(tramas * 1152));
    EXPECT_FALSE(duracion_mp3(libre));
}

}  // namespace
}  // namespace ondivox
