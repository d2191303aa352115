#include "voz/sonido.h"

#include <ebur128.h>
#include <lame/lame.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace ondivox::voz {

namespace {

// Exactly twice the rate (espeak-ng's 22 050 Hz to 44 100 Hz): the samples kept, one between
// each two from a windowed-sinc half-band filter, some ten times quicker than the general
// converter.
std::vector<float> doblar(const std::vector<float>& m) {
    constexpr int MITAD = 16;  // taps on each side
    static const std::vector<double> PESOS = [] {
        std::vector<double> w(MITAD);
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < MITAD; ++k) {
            double x = k + 0.5;  // distance, in input samples, of the k-th neighbour
            double sinc = std::sin(pi * x) / (pi * x);
            double ventana = 0.5 + 0.5 * std::cos(pi * x / (MITAD + 0.5));  // Hann
            w[k] = sinc * ventana;
        }
        double suma = 0;
        for (double v : w) suma += 2 * v;
        for (double& v : w) v /= suma;  // unity gain at 0 Hz
        return w;
    }();
    long n = static_cast<long>(m.size());
    std::vector<float> salida(m.size() * 2);
    auto en = [&](long i) { return i < 0 || i >= n ? 0.0f : m[static_cast<size_t>(i)]; };
    for (long i = 0; i < n; ++i) {
        salida[2 * i] = m[i];
        double v = 0;
        for (int k = 0; k < MITAD; ++k) v += PESOS[k] * (double(en(i - k)) + en(i + 1 + k));
        salida[2 * i + 1] = static_cast<float>(v);
    }
    return salida;
}

}  // namespace

std::vector<float> remuestrear(const std::vector<float>& m, int de, int a) {
    if (m.empty() || de == a) return m;
    if (a == 2 * de) return doblar(m);
    double razon = static_cast<double>(a) / de;
    std::vector<float> salida(static_cast<size_t>(std::ceil(m.size() * razon)) + 16);
    SRC_DATA d{};
    d.data_in = m.data();
    d.input_frames = static_cast<long>(m.size());
    d.data_out = salida.data();
    d.output_frames = static_cast<long>(salida.size());
    d.src_ratio = razon;
    // The fastest band-limited converter: its 80 % pass band still holds all of espeak-ng's
    // speech, and the better ones cost more than the rest of a request together.
    if (int e = src_simple(&d, SRC_SINC_FASTEST, 1))
        throw std::runtime_error(std::string("no se pudo remuestrear: ") + src_strerror(e));
    salida.resize(static_cast<size_t>(d.output_frames_gen));
    return salida;
}

namespace {

constexpr double TRAMO = 0.010;     // seconds of each analysis frame
constexpr double MARGEN = 0.060;    // seconds of silence kept at each end
constexpr double UMBRAL_REL = -45;  // dB below the loudest frame that count as silence
constexpr double UMBRAL_ABS = -60;  // dBFS below which a frame is silence in any case

double db(double lineal) {
    return lineal > 0 ? 20 * std::log10(lineal) : -std::numeric_limits<double>::infinity();
}
double lineal(double decibelios) {
    return std::pow(10.0, decibelios / 20);
}

}  // namespace

std::vector<float> compactar(const std::vector<float>& m, int frecuencia) {
    size_t paso = std::max<size_t>(1, static_cast<size_t>(TRAMO * frecuencia));
    size_t tramos = (m.size() + paso - 1) / paso;
    std::vector<double> nivel(tramos, 0);
    double maximo = 0;
    for (size_t t = 0; t < tramos; ++t) {
        double suma = 0;
        size_t fin = std::min(m.size(), (t + 1) * paso);
        for (size_t i = t * paso; i < fin; ++i) suma += double(m[i]) * m[i];
        nivel[t] = std::sqrt(suma / double(fin - t * paso));
        maximo = std::max(maximo, nivel[t]);
    }
    double umbral = std::max(maximo * lineal(UMBRAL_REL), lineal(UMBRAL_ABS));
    auto sonoro = [&](size_t t) { return nivel[t] >= umbral; };
    size_t primero = 0;
    while (primero < tramos && !sonoro(primero)) ++primero;
    if (primero == tramos) return {};
    size_t ultimo = tramos - 1;
    while (!sonoro(ultimo)) --ultimo;

    size_t margen = static_cast<size_t>(MARGEN * frecuencia);
    size_t desde = primero * paso > margen ? primero * paso - margen : 0;
    size_t hasta = std::min(m.size(), (ultimo + 1) * paso + margen);
    size_t pausa_max = static_cast<size_t>(PAUSA_MAXIMA / TRAMO);

    std::vector<float> salida;
    salida.reserve(hasta - desde);
    salida.insert(salida.end(), m.begin() + desde, m.begin() + primero * paso);
    for (size_t t = primero; t <= ultimo;) {
        if (sonoro(t)) {
            size_t fin = std::min(m.size(), (t + 1) * paso);
            salida.insert(salida.end(), m.begin() + t * paso, m.begin() + fin);
            ++t;
            continue;
        }
        size_t fin_pausa = t;
        while (fin_pausa <= ultimo && !sonoro(fin_pausa)) ++fin_pausa;
        // A long pause keeps its first and last halves of the allowed length, so that the
        // fading of the word before and the onset of the next stay whole.
        size_t largo = fin_pausa - t;
        if (largo <= pausa_max) {
            salida.insert(salida.end(), m.begin() + t * paso, m.begin() + fin_pausa * paso);
        } else {
            size_t mitad = pausa_max / 2;
            salida.insert(salida.end(), m.begin() + t * paso, m.begin() + (t + mitad) * paso);
            salida.insert(salida.end(), m.begin() + (fin_pausa - (pausa_max - mitad)) * paso,
                          m.begin() + fin_pausa * paso);
        }
        t = fin_pausa;
    }
    size_t cola = std::min(m.size(), (ultimo + 1) * paso);
    salida.insert(salida.end(), m.begin() + cola, m.begin() + hasta);
    return salida;
}

namespace {

Medida medir_con(const std::vector<float>& m, int frecuencia, bool con_pico) {
    const double nada = -std::numeric_limits<double>::infinity();
    if (m.empty()) return {nada, nada};
    int modo = EBUR128_MODE_I | (con_pico ? EBUR128_MODE_TRUE_PEAK : 0);
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> e(
        ebur128_init(1, static_cast<unsigned long>(frecuencia), modo),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    if (!e) throw std::runtime_error("no se pudo medir la sonoridad");
    // Integrated loudness needs a whole 400 ms block: a shorter sound is measured repeated,
    // which leaves its loudness as it is.
    size_t minimo = static_cast<size_t>(0.5 * frecuencia);
    size_t dado = 0;
    do {
        ebur128_add_frames_float(e.get(), m.data(), m.size());
        dado += m.size();
    } while (dado < minimo);
    double l = nada, p = 0;
    ebur128_loudness_global(e.get(), &l);
    if (con_pico) ebur128_true_peak(e.get(), 0, &p);
    if (!std::isfinite(l) || l < -70) l = nada;
    return {l, con_pico ? db(p) : nada};
}

}  // namespace

Medida medir(const std::vector<float>& m, int frecuencia) {
    return medir_con(m, frecuencia, true);
}

namespace {

// Lowers the samples that pass `techo` (linear) with a smooth gain: for each sample the
// smallest gain needed within a few milliseconds around it, averaged over the same span (so
// never above what any sample needs), then recovering slowly.
void limitar(std::vector<float>& m, int frecuencia, double techo) {
    size_t n = m.size();
    size_t ancho = std::max<size_t>(1, static_cast<size_t>(0.002 * frecuencia));
    // The smallest gain needed within `ancho` samples of each one: only around the few
    // samples over the ceiling is it below 1.
    std::vector<float> minimo;
    for (size_t i = 0; i < n; ++i) {
        double a = std::fabs(m[i]);
        if (a <= techo) continue;
        if (minimo.empty()) minimo.assign(n, 1.0f);
        auto g = static_cast<float>(techo / a);
        size_t desde = i > ancho ? i - ancho : 0, hasta = std::min(n - 1, i + ancho);
        for (size_t j = desde; j <= hasta; ++j) minimo[j] = std::min(minimo[j], g);
    }
    if (minimo.empty()) return;
    // Box average of the same width, then the slow recovery.
    double suma = 0;
    size_t cuenta = 0;
    std::vector<float> media(n);
    for (size_t i = 0; i < n + ancho; ++i) {
        if (i < n) suma += minimo[i], ++cuenta;
        if (i >= 2 * ancho + 1) suma -= minimo[i - 2 * ancho - 1], --cuenta;
        if (i >= ancho) media[i - ancho] = static_cast<float>(suma / double(cuenta));
    }
    double recuperacion = 1 - std::exp(-1.0 / (0.080 * frecuencia));
    double g = 1;
    for (size_t i = 0; i < n; ++i) {
        g = std::min<double>(media[i], g + (1 - g) * recuperacion);
        m[i] = static_cast<float>(m[i] * g);
    }
}

void escalar(std::vector<float>& m, double factor) {
    for (auto& x : m) x = static_cast<float>(x * factor);
}

}  // namespace

void normalizar(std::vector<float>& m, int frecuencia, double ganancia_db) {
    double antes = medir_con(m, frecuencia, false).sonoridad;
    if (!std::isfinite(antes)) return;
    double objetivo = SONORIDAD_OBJETIVO + ganancia_db;
    // Some tenths of a dB of margin under the ceiling for what the encoder adds.
    constexpr double MARGEN_PICO = 0.5;
    double techo = PICO_MAXIMO - MARGEN_PICO - 0.1;
    std::vector<float> original = m;
    // The loudness rounds measure loudness alone; the true peak, dearer, only once the
    // loudness is right. Limiting makes the loudness bend under the gain: after the first
    // step the next is taken along the slope seen so far.
    double subir = objetivo - antes;
    double subir_antes = 0, l_antes = antes;
    for (int vuelta = 0; vuelta < 8; ++vuelta) {
        m = original;
        escalar(m, lineal(subir));
        limitar(m, frecuencia, lineal(techo));
        double l = medir_con(m, frecuencia, false).sonoridad;
        if (std::fabs(l - objetivo) >= 0.25 && vuelta < 5) {
            double pendiente = (l - l_antes) / (subir - subir_antes);
            if (!std::isfinite(pendiente) || pendiente < 0.1) pendiente = 1;
            subir_antes = subir, l_antes = l;
            subir += std::clamp((objetivo - l) / pendiente, -12.0, 12.0);
            continue;
        }
        double pico = medir_con(m, frecuencia, true).pico;
        if (pico <= PICO_MAXIMO - MARGEN_PICO) return;
        // Between the samples the wave still passes: the next round limits lower.
        techo -= pico - (PICO_MAXIMO - MARGEN_PICO) + 0.05;
    }
    // Still over after the rounds: plainly lowered under the ceiling, never clipped.
    Medida d = medir_con(m, frecuencia, true);
    if (d.pico > PICO_MAXIMO - MARGEN_PICO) escalar(m, lineal(PICO_MAXIMO - MARGEN_PICO - d.pico));
}

std::string codificar_mp3(const std::vector<float>& m, int frecuencia) {
    std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> l(lame_init(), lame_close);
    if (!l) throw std::runtime_error("no se pudo iniciar LAME");
    lame_set_in_samplerate(l.get(), frecuencia);
    lame_set_out_samplerate(l.get(), frecuencia);
    lame_set_num_channels(l.get(), 1);
    lame_set_mode(l.get(), MONO);
    // At lower rates LAME's quantisation leaves the whole file some tenths of a dB quieter
    // (measured: -0.5 dB at 128 kbit/s): at this one the loudness is the one measured here.
    lame_set_brate(l.get(), 256);
    lame_set_quality(l.get(), 7);  // speech at 256 kbit/s: the faster search loses nothing audible
    lame_set_bWriteVbrTag(l.get(), 1);  // the Info frame: exact length and encoder delay
    if (lame_init_params(l.get()) < 0) throw std::runtime_error("LAME no acepta los parámetros");

    std::string salida;
    constexpr size_t BLOQUE = 8192;
    std::vector<unsigned char> buf(BLOQUE * 5 / 4 + 7200);
    for (size_t i = 0; i < m.size(); i += BLOQUE) {
        int n = static_cast<int>(std::min(BLOQUE, m.size() - i));
        int hecho = lame_encode_buffer_ieee_float(l.get(), m.data() + i, nullptr, n, buf.data(),
                                                  static_cast<int>(buf.size()));
        if (hecho < 0) throw std::runtime_error("LAME no pudo codificar");
        salida.append(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(hecho));
    }
    int hecho = lame_encode_flush(l.get(), buf.data(), static_cast<int>(buf.size()));
    if (hecho < 0) throw std::runtime_error("LAME no pudo terminar");
    salida.append(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(hecho));
    // The first frame was a placeholder for the Info frame, now complete.
    size_t etiqueta = lame_get_lametag_frame(l.get(), buf.data(), buf.size());
    if (etiqueta > 0 && etiqueta <= salida.size())
        salida.replace(0, etiqueta, reinterpret_cast<char*>(buf.data()), etiqueta);
    return salida;
}

}  // namespace ondivox::voz
