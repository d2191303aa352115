#include "onair/duracion_mp3.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace ondivox {

namespace {

// Layer III bit rates in kbit/s by index 1..14 (0 and 15 are refused before the lookup).
constexpr int KBPS_MPEG1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int KBPS_MPEG2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// Sampling rates by version (0 = 2.5, 2 = 2, 3 = 1) and index 0..2.
constexpr int HZ[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

constexpr size_t VENTANA = 64 * 1024;
constexpr size_t ZONA_INFO = 48;  // where an encoder writes "Xing" or "Info" in its first frame

// The bytes the parser needs, read forward through a fixed buffer, so a long file never sits
// whole in memory.
class Ventana {
  public:
    explicit Ventana(const LectorMp3& leer) : leer_(leer), buf_(VENTANA) {}

    // Makes up to `n` bytes from `desde` available and says how many exist (fewer only at the
    // end of the file). Offsets only move forward.
    size_t asegurar(std::uint64_t desde, size_t n) {
        if (desde + n <= base_ + lleno_) return n;
        if (desde < base_ + lleno_) {
            size_t quedan = static_cast<size_t>(base_ + lleno_ - desde);
            std::memmove(buf_.data(), buf_.data() + (desde - base_), quedan);
            lleno_ = quedan;
        } else {
            lleno_ = 0;
        }
        base_ = desde;
        while (!fin_ && lleno_ < buf_.size()) {
            size_t r = leer_(base_ + lleno_, buf_.data() + lleno_, buf_.size() - lleno_);
            if (r == 0) fin_ = true;
            lleno_ += r;
        }
        return std::min(n, lleno_);
    }

    const unsigned char* en(std::uint64_t desde) const {
        return reinterpret_cast<const unsigned char*>(buf_.data()) + (desde - base_);
    }

  private:
    const LectorMp3& leer_;
    std::vector<char> buf_;
    std::uint64_t base_ = 0;  // file offset of buf_[0]
    size_t lleno_ = 0;
    bool fin_ = false;
};

bool tiene_marca_info(const unsigned char* p, size_t n) {
    std::string_view zona(reinterpret_cast<const char*>(p), n);
    return zona.find("Xing") != std::string_view::npos ||
           zona.find("Info") != std::string_view::npos;
}

struct Trama {
    std::uint64_t largo;
    double segundos;
};

// The frame that the 4 header bytes describe, or absent when they are no Layer III header
// with a known bit rate and sampling rate.
std::optional<Trama> leer_cabecera(const unsigned char* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
    int version = (h[1] >> 3) & 3;
    int capa = (h[1] >> 1) & 3;
    int indice_kbps = (h[2] >> 4) & 15;
    int indice_hz = (h[2] >> 2) & 3;
    int relleno = (h[2] >> 1) & 1;
    if (version == 1 || capa != 1 || indice_kbps == 0 || indice_kbps == 15 || indice_hz == 3)
        return std::nullopt;
    bool mpeg1 = version == 3;
    int hz = HZ[version][indice_hz];
    long bps = 1000L * (mpeg1 ? KBPS_MPEG1 : KBPS_MPEG2)[indice_kbps];
    return Trama{static_cast<std::uint64_t>((mpeg1 ? 144 : 72) * bps / hz + relleno),
                 (mpeg1 ? 1152.0 : 576.0) / hz};
}

}  // namespace

std::optional<double> duracion_mp3_con(const LectorMp3& leer) {
    Ventana v(leer);
    std::uint64_t pos = 0;
    if (v.asegurar(0, 11) == 11 && std::memcmp(v.en(0), "ID3", 3) == 0) {
        const unsigned char* t = v.en(0);
        std::uint64_t tam = (std::uint64_t(t[6] & 0x7F) << 21) |
                            (std::uint64_t(t[7] & 0x7F) << 14) | (std::uint64_t(t[8] & 0x7F) << 7) |
                            std::uint64_t(t[9] & 0x7F);
        pos = 10 + tam;
    }

    double total = 0;
    bool buscando = false;  // pos was reached byte by byte, not at the end of a frame
    while (v.asegurar(pos, 4) == 4) {
        auto trama = leer_cabecera(v.en(pos));
        // Audio data of other layers and of free-format frames is full of bytes that look like a
        // header by chance: one found by searching counts only when another header, or the end
        // of the file, stands where it ends.
        if (trama && buscando) {
            size_t hay = v.asegurar(pos, trama->largo + 4);
            if (hay == trama->largo + 4 && !leer_cabecera(v.en(pos + trama->largo))) trama.reset();
        }
        if (!trama) {
            ++pos;
            buscando = true;
            continue;
        }
        if (total == 0) {
            size_t n = v.asegurar(pos, ZONA_INFO);
            if (!tiene_marca_info(v.en(pos), n)) total += trama->segundos;
        } else {
            total += trama->segundos;
        }
        pos += trama->largo;
        buscando = false;
    }
    if (total == 0) return std::nullopt;
    return total;
}

std::optional<double> duracion_mp3_de(std::string_view bytes) {
    return duracion_mp3_con([&](std::uint64_t desde, char* destino, size_t n) -> size_t {
        if (desde >= bytes.size()) return 0;
        size_t r = std::min<std::uint64_t>(n, bytes.size() - desde);
        std::memcpy(destino, bytes.data() + desde, r);
        return r;
    });
}

std::optional<double> duracion_mp3(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f.is_open()) return std::nullopt;
    bool fallo = false;
    std::uint64_t donde = 0;
    auto r = duracion_mp3_con([&](std::uint64_t desde, char* destino, size_t n) -> size_t {
        if (fallo || !f.good()) return 0;
        if (desde != donde) {
            f.seekg(static_cast<std::streamoff>(desde));
            if (!f) return 0;  // past the end: nothing more to read
        }
        f.read(destino, static_cast<std::streamsize>(n));
        size_t leidos = static_cast<size_t>(f.gcount());
        if (f.bad()) fallo = true;
        donde = desde + leidos;
        return leidos;
    });
    if (fallo) return std::nullopt;
    return r;
}

}  // namespace ondivox
