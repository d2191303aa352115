#include "onair/duracion_mp3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/fakes/carpeta_temporal.h"

namespace ondivox {
namespace {

using pruebas::CarpetaTemporal;

// Version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5. Layer bits: 1 Layer III.
std::string cabecera(int version, int kbps_i, int hz_i, int relleno, int capa = 1) {
    return {'\xFF', static_cast<char>(0xE0 | version << 3 | capa << 1 | 1),
            static_cast<char>(kbps_i << 4 | hz_i << 2 | relleno << 1), '\xC4'};
}

// A tiny but valid Layer III frame (MPEG-2, 8 kbit/s, 24000 Hz: 24 bytes, 24 ms). Frame
// bodies are filled with them, so a parser that lands inside a frame, by a wrong length or by
// scanning, counts them and shows it.
std::string trama_senuelo() {
    return cabecera(2, 1, 1, 0) + std::string(20, '\0');
}

std::string trama(int version, int kbps_i, int hz_i, int relleno, size_t largo,
                  bool senuelos = true) {
    std::string t = cabecera(version, kbps_i, hz_i, relleno);
    while (t.size() < largo) t += senuelos ? trama_senuelo() : std::string(24, '\0');
    t.resize(largo);
    return t;
}

std::string repetir(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// MPEG-1, 128 kbit/s, 44100 Hz: 417 bytes, 1152 samples.
const std::string T128 = trama(3, 9, 0, 0, 417);
const double S128 = 1152.0 / 44100;

// An ID3v2 header whose syncsafe size bytes are given as they are written.
std::string id3(unsigned char b6, unsigned char b7, unsigned char b8, unsigned char b9) {
    return std::string("ID3\x04\x00\x00", 6) +
           std::string{static_cast<char>(b6), static_cast<char>(b7), static_cast<char>(b8),
                       static_cast<char>(b9)};
}

std::string con_marca(std::string t, size_t donde, const char* marca) {
    t.replace(donde, 4, marca);
    return t;
}

TEST(DuracionMp3, LargoDeTramaPorVersionRelllenoYRedondeoHaciaAbajo) {
    struct Caso {
        int version, kbps_i, hz_i, relleno;
        size_t largo;
        double segundos_por_trama;
    };
    const Caso casos[] = {
        {3, 9, 0, 0, 417, 1152.0 / 44100},    // 417.96 rounded down
        {3, 9, 0, 1, 418, 1152.0 / 44100},    // padding adds one byte
        {3, 14, 2, 0, 1440, 1152.0 / 32000},  // the longest frame
        {3, 1, 1, 0, 96, 1152.0 / 48000},    {2, 1, 1, 0, 24, 576.0 / 24000},  // the shortest frame
        {2, 14, 0, 0, 522, 576.0 / 22050},                                     // 522.45
        {2, 10, 2, 1, 433, 576.0 / 16000},   {0, 8, 2, 0, 576, 576.0 / 8000},
        {0, 13, 0, 0, 940, 576.0 / 11025},  // 940.41
        {0, 3, 1, 1, 145, 576.0 / 12000},
    };
    for (const auto& c : casos) {
        auto d =
            duracion_mp3_de(repetir(trama(c.version, c.kbps_i, c.hz_i, c.relleno, c.largo), 30));
        ASSERT_TRUE(d) << c.largo;
        EXPECT_NEAR(*d, 30 * c.segundos_por_trama, 1e-9) << c.largo;
    }
}

TEST(DuracionMp3, AmbasTablasDeTasasDeLaCapaTres) {
    const int mpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    const int mpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    struct Fila {
        int version, hz_i, hz, coeficiente, muestras;
        const int* kbps;
    };
    for (auto f : {Fila{3, 0, 44100, 144, 1152, mpeg1}, Fila{2, 2, 16000, 72, 576, mpeg2},
                   Fila{0, 1, 12000, 72, 576, mpeg2}}) {
        for (int i = 1; i <= 14; ++i) {
            size_t largo = static_cast<size_t>(f.coeficiente * f.kbps[i - 1] * 1000 / f.hz);
            auto d = duracion_mp3_de(repetir(trama(f.version, i, f.hz_i, 0, largo), 12));
            ASSERT_TRUE(d) << f.version << " " << i;
            EXPECT_NEAR(*d, 12.0 * f.muestras / f.hz, 1e-9) << f.version << " " << i;
        }
    }
}

TEST(DuracionMp3, CienTramasYElMarcoXingQueNoCuenta) {
    EXPECT_NEAR(*duracion_mp3_de(repetir(T128, 100)), 100 * S128, 1e-9);
    EXPECT_NEAR(100 * S128, 2.612, 1e-3);
    // An MPEG-2 frame at 22050 Hz lasts as long as an MPEG-1 frame at 44100 Hz.
    EXPECT_NEAR(*duracion_mp3_de(repetir(trama(2, 8, 0, 0, 208), 100)), 100 * S128, 1e-9);

    struct Caso {
        std::string bytes;
        int tramas;
    };
    const Caso casos[] = {
        {con_marca(T128, 36, "Xing") + repetir(T128, 100), 100},
        {con_marca(T128, 21, "Info") + repetir(T128, 100), 100},
        // The mark counts within the first 48 bytes of the frame, and only whole.
        {con_marca(T128, 44, "Xing") + repetir(T128, 10), 10},
        {con_marca(T128, 45, "Xing") + repetir(T128, 10), 11},
        // Only while nothing has been counted yet.
        {con_marca(T128, 36, "Info") + con_marca(T128, 36, "Info") + repetir(T128, 10), 10},
        {T128 + con_marca(T128, 36, "Info") + repetir(T128, 10), 12},
        {repetir(T128, 5) + con_marca(T128, 21, "Xing"), 6},
    };
    for (const auto& c : casos) {
        auto d = duracion_mp3_de(c.bytes);
        ASSERT_TRUE(d) << c.tramas;
        EXPECT_NEAR(*d, c.tramas * S128, 1e-9) << c.tramas;
    }
}

TEST(DuracionMp3, SaltaLaEtiquetaId3PorSuTamanoSincronizado) {
    CarpetaTemporal tmp;
    // A tag body full of frames that must not count.
    const std::string senuelos = repetir(trama_senuelo(), 200000 / 24 + 1);
    struct Caso {
        std::string tag;
        size_t cuerpo;
    };
    const Caso casos[] = {
        {id3(0x00, 0x00, 0x02, 0x01), 257},     // scanning starts at 267
        {id3(0x80, 0x80, 0x82, 0x81), 257},     // only the low 7 bits of each byte
        {id3(0x00, 0x0C, 0x1A, 0x40), 200000},  // larger than the read buffer
        {id3(0x00, 0x00, 0x00, 0x00), 0},
    };
    for (const auto& c : casos) {
        std::string bytes = c.tag + senuelos.substr(0, c.cuerpo) + repetir(T128, 40);
        EXPECT_NEAR(*duracion_mp3_de(bytes), 40 * S128, 1e-9) << c.cuerpo;
        pruebas::escribir(tmp.ruta() / "etiqueta.mp3", bytes);
        EXPECT_NEAR(*duracion_mp3(tmp.ruta() / "etiqueta.mp3"), 40 * S128, 1e-9) << c.cuerpo;
    }
    // A tag that claims more than the file holds leaves nothing to count.
    EXPECT_FALSE(duracion_mp3_de(id3(0x00, 0x01, 0x00, 0x00) + repetir(T128, 20)));
    // Ten bytes are not yet a tag: the scan starts at 0.
    EXPECT_FALSE(duracion_mp3_de(id3(0, 0, 0, 0)));
}

TEST(DuracionMp3, SeResincronizaSoloDondeNoHayCabeceraValida) {
    // Sync bytes followed by headers that are refused: Layer I, free format, bit rate 15 and a
    // reserved sampling rate.
    const std::string basura =
        std::string("\xFF\xFF\xFF\x00TAG\xFF\xFB\x00\xFF\xFB\xF0\x00\xFF\xFB\x9C\x00", 18);
    std::string bytes = repetir(T128, 10) + basura + repetir(T128, 10) + "x" + repetir(T128, 10);
    bytes += "TAG" + std::string(125, ' ');  // an ID3v1 tag at the end
    EXPECT_NEAR(*duracion_mp3_de(bytes), 30 * S128, 1e-9);
    // A header met while searching counts only when another header or the end of the file
    // stands where its frame ends: audio of other layers is full of chance headers.
    const std::string suelta = std::string("\xFF\xE2\x10\x00", 4) + std::string(200, 'j');
    EXPECT_NEAR(*duracion_mp3_de(repetir(T128, 10) + "x" + suelta + repetir(T128, 3)), 13 * S128,
                1e-9);
    EXPECT_NEAR(*duracion_mp3_de("x" + T128 + T128), 2 * S128, 1e-9);
    EXPECT_NEAR(*duracion_mp3_de("x" + T128.substr(0, 100)), S128, 1e-9);
    // A truncated last frame still counts once its header is whole.
    EXPECT_NEAR(*duracion_mp3_de(repetir(T128, 10) + T128.substr(0, 4)), 11 * S128, 1e-9);
    EXPECT_NEAR(*duracion_mp3_de(repetir(T128, 10) + T128.substr(0, 3)), 10 * S128, 1e-9);
}

TEST(DuracionMp3, SinTramasQueCuentenNoHayDuracion) {
    CarpetaTemporal tmp;
    struct Caso {
        const char* que;
        int version, kbps_i, hz_i, capa;
    };
    const Caso casos[] = {
        {"capa II", 3, 9, 0, 2},
        {"capa I", 3, 9, 0, 3},
        {"capa reservada", 3, 9, 0, 0},
        {"versión reservada", 1, 9, 0, 1},
        {"formato libre", 3, 0, 0, 1},
        {"tasa 15", 3, 15, 0, 1},
        {"frecuencia reservada", 3, 9, 3, 1},
    };
    for (const auto& c : casos) {
        std::string t = cabecera(c.version, c.kbps_i, c.hz_i, 0, c.capa) + std::string(413, '\0');
        EXPECT_FALSE(duracion_mp3_de(repetir(t, 20))) << c.que;
    }
    pruebas::escribir(tmp.ruta() / "texto.mp3", "Esto no es audio, es un texto cualquiera.\n");
    pruebas::escribir(tmp.ruta() / "vacio.mp3", "");
    for (const char* nombre : {"texto.mp3", "vacio.mp3", "no_existe.mp3", ""})
        EXPECT_FALSE(duracion_mp3(tmp.ruta() / nombre)) << nombre;
}

TEST(DuracionMp3, ArchivoGrandeLeidoPorPartesDaLoMismo) {
    CarpetaTemporal tmp;
    std::mt19937 azar(99);
    std::string bytes = id3(0, 0, 0x10, 0) + std::string(2048, 'x');
    int tramas = 0;
    bool tras_basura = false;
    while (bytes.size() < 3'000'000) {
        int relleno = static_cast<int>(azar() % 2);
        bytes += trama(3, 9, 0, relleno, 417 + static_cast<size_t>(relleno));
        ++tramas;
        // Junk without a sync byte between some frames; the frame found after it is confirmed
        // by the one that follows it.
        bool basura = !tras_basura && azar() % 50 == 0;
        if (basura) bytes += std::string(1 + azar() % 300, static_cast<char>(azar() % 0x7F));
        tras_basura = basura;
    }
    pruebas::escribir(tmp.ruta() / "grande.mp3", bytes);
    auto en_memoria = duracion_mp3_de(bytes);
    auto en_archivo = duracion_mp3(tmp.ruta() / "grande.mp3");
    auto a_trozos = duracion_mp3_con([&](std::uint64_t desde, char* destino, size_t n) -> size_t {
        if (desde >= bytes.size()) return 0;
        size_t r = std::min<size_t>({n, 7, bytes.size() - static_cast<size_t>(desde)});
        bytes.copy(destino, r, desde);
        return r;
    });
    ASSERT_TRUE(en_memoria && en_archivo && a_trozos);
    EXPECT_NEAR(*en_memoria, tramas * S128, 1e-6);
    EXPECT_EQ(*en_archivo, *en_memoria);
    EXPECT_EQ(*a_trozos, *en_memoria);
}

// Random damage to a valid stream: never a crash, and never more time than the bytes can
// hold (at most about 1 ms of audio per byte, at 8 kbit/s).
TEST(DuracionMp3, ResisteBytesDanados) {
    std::mt19937 azar(2024);
    const std::string base = id3(0, 0, 0, 20) + std::string(20, 'a') + con_marca(T128, 36, "Xing") +
                             repetir(T128, 6) + repetir(trama(0, 1, 2, 0, 72), 6);
    for (int i = 0; i < 3000; ++i) {
        std::string b = base;
        for (int k = azar() % 12; k >= 0; --k) b[azar() % b.size()] = static_cast<char>(azar());
        if (azar() % 4 == 0) b.resize(azar() % b.size());
        auto d = duracion_mp3_de(b);
        if (d) {
            EXPECT_TRUE(std::isfinite(*d) && *d > 0);
            EXPECT_LE(*d, b.size() * 0.0011);
        }
    }
}

}  // namespace
}  // namespace ondivox
