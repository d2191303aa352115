// The sound path between the synthesiser and the MP3, on made-up signals whose answer is known.
#include <gtest/gtest.h>

#include <cmath>

#include "voz/habla.h"
#include "voz/sonido.h"
#include "voz/wav.h"

namespace ondivox::voz {
namespace {

constexpr int F = 22050;
constexpr double PI = 3.14159265358979323846;

// The length is cut to whole samples, and the wave starts at zero.
std::vector<float> tono(double segundos, double amplitud, int f = F, double hz = 440) {
    std::vector<float> m(static_cast<size_t>(segundos * f));
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<float>(amplitud * std::sin(2 * PI * hz * double(i) / f));
    return m;
}
std::vector<float> silencio(double segundos, int f = F) {
    return std::vector<float>(static_cast<size_t>(segundos * f), 0.0f);
}
std::vector<float> unir(std::initializer_list<std::vector<float>> partes) {
    std::vector<float> r;
    for (auto& p : partes) r.insert(r.end(), p.begin(), p.end());
    return r;
}
double segundos(const std::vector<float>& m, int f = F) {
    return double(m.size()) / f;
}

// The input lasts 6.2 s, of which 1.5 are tone. Tones at both sides of each pause show that the
// pauses are shortened without touching the sound around them.
TEST(Compactar, recorta_los_extremos_y_acorta_solo_las_pausas_largas) {
    auto m = unir({silencio(1.0), tono(0.5, 0.5), silencio(0.2), tono(0.5, 0.5), silencio(2.0),
                   tono(0.5, 0.5), silencio(1.5)});
    auto c = compactar(m, F);
    // 1.5 s of tone, the short pause whole, the long one cut to PAUSA_MAXIMA, and a margin of
    // some 60 ms at each end.
    double esperado = 1.5 + 0.2 + PAUSA_MAXIMA + 0.12;
    EXPECT_NEAR(segundos(c), esperado, 0.03);
    // With no sound to keep, the margins are not added either: the result is empty.
    EXPECT_TRUE(compactar(silencio(1.0), F).empty());
}

TEST(Compactar, un_ruido_de_fondo_bajo_cuenta_como_silencio) {
    // An amplitude of 0.001 is 60 dB below full scale, like a faint mains hum. Both seconds of it
    // must go as silence would, which leaves the 0.5 s of tone and the two margins.
    auto m = unir({tono(1.0, 0.001, F, 50), tono(0.5, 0.5), tono(1.0, 0.001, F, 50)});
    EXPECT_NEAR(segundos(compactar(m, F)), 0.5 + 0.12, 0.03);
}

TEST(Normalizar, lleva_voces_bajas_y_altas_al_mismo_objetivo_sin_pasar_el_techo) {
    // The amplitudes run from about -34 dB to just under full scale, so the same code has to raise
    // one voice strongly and hold another back.
    for (double amplitud : {0.02, 0.3, 0.99}) {
        SCOPED_TRACE(amplitud);
        // The pause of 0.3 s makes the signal more like speech than an unbroken tone.
        auto m =
            unir({tono(2.0, amplitud, 44100), silencio(0.3, 44100), tono(1.0, amplitud, 44100)});
        normalizar(m, 44100, 0);
        Medida d = medir(m, 44100);
        EXPECT_NEAR(d.sonoridad, SONORIDAD_OBJETIVO, 0.3);
        EXPECT_LE(d.pico, PICO_MAXIMO);
    }
}

TEST(Normalizar, la_ganancia_sube_y_baja_pero_nunca_recorta) {
    // A spiky signal (a click train over a tone): raising it 12 dB must be limited, not clipped.
    auto m = tono(3.0, 0.1, 44100);
    // One click every 4410 samples is ten a second, each almost 20 dB above the tone. Raising the
    // whole signal by 12 dB would push them far past full scale, so the limiter has to act.
    for (size_t i = 0; i < m.size(); i += 4410) m[i] = 0.95f;
    auto subida = m, bajada = m;
    normalizar(subida, 44100, 12);
    normalizar(bajada, 44100, -10);
    Medida s = medir(subida, 44100), b = medir(bajada, 44100);
    EXPECT_LE(s.pico, PICO_MAXIMO);
    // This stops at the first bad sample; otherwise a fault could print a failure for each of some
    // 130000.
    for (float x : subida) ASSERT_LT(std::fabs(x), 1.0f);
    // The gain counts from the target loudness. Going up, the limiter takes part of the 12 dB, so
    // only more than 3 is required; going down nothing needs limiting and the full 10 dB must
    // show.
    EXPECT_GT(s.sonoridad, SONORIDAD_OBJETIVO + 3);
    EXPECT_NEAR(b.sonoridad, SONORIDAD_OBJETIVO - 10, 0.3);
}

// Silence has no loudness to measure the gain from, and a division or logarithm of zero would
// spread infinities or NaN. Comparing for exact zero catches those as well, since NaN is equal to
// nothing.
TEST(Normalizar, el_silencio_queda_en_silencio) {
    auto m = silencio(1.0, 44100);
    normalizar(m, 44100, 6);
    for (float x : m) ASSERT_EQ(x, 0.0f);
}

TEST(Remuestrear, conserva_la_duracion_y_el_tono) {
    auto m = tono(1.0, 0.5);
    auto r = remuestrear(m, F, 44100);
    // Doubling the rate doubles the 22050 samples; the 50 allowed either way are about 1 ms.
    EXPECT_NEAR(double(r.size()), 44100.0, 50);
    // The 440 Hz tone keeps its level: no loss, no aliasing trash on top.
    EXPECT_NEAR(medir(r, 44100).sonoridad, medir(m, F).sonoridad, 0.2);
}

TEST(Indicacion, la_indicacion_inicial_se_separa_del_texto) {
    struct Caso {
        const char* dado;
        const char* indicacion;
        const char* texto;
    };
    // Only brackets at the start count, after optional spaces. The spaces inside and after them
    // are dropped and the capitals kept. Brackets further on or left open stay in the text
    // untouched, and an indication alone leaves an empty text.
    for (auto c : std::vector<Caso>{{"[alegre] Hola a todos", "alegre", "Hola a todos"},
                                    {"  [ Serio ]Noticias", "Serio", "Noticias"},
                                    {"Hola [alegre] a todos", "", "Hola [alegre] a todos"},
                                    {"[sin cierre Hola", "", "[sin cierre Hola"},
                                    {"[alegre]", "alegre", ""}}) {
        SCOPED_TRACE(c.dado);
        auto t = separar_indicacion(c.dado);
        EXPECT_EQ(t.indicacion, c.indicacion);
        EXPECT_EQ(t.texto, c.texto);
    }
}

TEST(Indicacion, cada_indicacion_conocida_cambia_la_voz_y_una_desconocida_la_deja) {
    // Every indication is compared with all those before it, so two that sounded the same would
    // fail and not only one equal to the neutral voice.
    std::vector<Entonacion> vistas;
    for (const char* i : {"alegre", "serio", "suave", "enérgico", "calmado"}) {
        SCOPED_TRACE(i);
        Entonacion e = entonacion_de(i);
        EXPECT_NE(e, Entonacion{});
        for (auto& v : vistas) EXPECT_NE(e, v);
        vistas.push_back(e);
    }
    // Capitals and accents make no difference to a known indication.
    EXPECT_EQ(entonacion_de("ENERGICO"), entonacion_de("enérgico"));
    EXPECT_EQ(entonacion_de("misterioso"), Entonacion{});
    EXPECT_EQ(entonacion_de(""), Entonacion{});
}

TEST(Wav, lee_pcm_de_16_bits_y_rechaza_lo_demas) {
    std::string bueno = "RIFF" + std::string("\x2c\x00\x00\x00", 4) + "WAVEfmt " +
                        std::string(
                            "\x10\x00\x00\x00\x01\x00\x02\x00\x80\xbb\x00\x00"
                            "\x00\xee\x02\x00\x04\x00\x10\x00",
                            20) +
                        "data" +
                        std::string("\x08\x00\x00\x00\x00\x40\x00\x40\x00\xc0\x00\xc0", 12);
    auto g = leer_wav(bueno);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->frecuencia, 48000);
    ASSERT_EQ(g->muestras.size(), 2u);  // stereo frames averaged to mono
    EXPECT_FLOAT_EQ(g->muestras[0], 0.5f);
    EXPECT_FLOAT_EQ(g->muestras[1], -0.5f);

    std::string flotante = bueno;
    // Each variant spoils one thing in a copy of the good file, so a refusal can have only that
    // cause.
    flotante[20] = 3;                                       // IEEE float, not PCM
    std::string corto = bueno.substr(0, bueno.size() - 6);  // data shorter than declared
    std::string lento = bueno;
    lento[24] = 0x40, lento[25] = 0x1f;  // 8000 Hz is fine...
    std::string rapido = bueno;
    rapido[24] = 0, rapido[25] = 0, rapido[26] = 0x03;  // ...196608 Hz is not
    EXPECT_FALSE(leer_wav(flotante));
    EXPECT_FALSE(leer_wav(corto));
    // Only the sample rate was changed and the byte rate still belongs to 48000 Hz, so the reader
    // must accept a header where the two do not agree.
    EXPECT_TRUE(leer_wav(lento));
    EXPECT_FALSE(leer_wav(rapido));
    // Four bytes are a correct beginning with no header behind it; the reader has to check the
    // length before it reads any field.
    EXPECT_FALSE(leer_wav("RIFF"));
    EXPECT_FALSE(leer_wav("<html>no es audio</html>"));
}

}  // namespace
}  // namespace ondivox::voz
