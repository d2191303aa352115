/*
 * Computes SHA-256 over data that arrives in pieces of any size. agregar gathers bytes in a
 * 64-byte buffer and hands each full buffer to bloque, which mixes it into the eight state words.
 * terminar sends the padding the same way and reads the digest from those words, which changes the
 * state, so it is called once, after the last piece.
 */
#include "core/sha256.h"

#include <cstring>

namespace ondivox {

namespace {

constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the calls here use 2 to 25.
constexpr std::uint32_t rotar(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

}  // namespace

Sha256::Sha256()
    : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::bloque(const std::uint8_t* b) {
    std::uint32_t w[64];
    // Putting the bytes together by shifts, most significant first, gives the same words whatever
    // the host's byte order.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(b[4 * i]) << 24 | std::uint32_t(b[4 * i + 1]) << 16 |
               std::uint32_t(b[4 * i + 2]) << 8 | std::uint32_t(b[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 = rotar(w[i - 15], 7) ^ rotar(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = rotar(w[i - 2], 17) ^ rotar(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // This is a copy: h_ must keep the old state for the additions after the rounds. The name b2
    // avoids the parameter b.
    auto [a, b2, c, d, e, f, g, h] = h_;
    for (int i = 0; i < 64; ++i) {
        std::uint32_t t1 =
            h + (rotar(e, 6) ^ rotar(e, 11) ^ rotar(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        std::uint32_t t2 =
            (rotar(a, 2) ^ rotar(a, 13) ^ rotar(a, 22)) + ((a & b2) ^ (a & c) ^ (b2 & c));
        // Each variable takes its neighbour's old value, so the shift must run from h down to a.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b2;
        b2 = a;
        a = t1 + t2;
    }
    h_[0] += a;
    h_[1] += b2;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
}

void Sha256::agregar(std::string_view datos) {
    auto* p = reinterpret_cast<const std::uint8_t*>(datos.data());
    std::size_t n = datos.size();
    largo_ += n;
    while (n > 0) {
        std::size_t toma = std::min(n, pendiente_.size() - en_pendiente_);
        std::memcpy(pendiente_.data() + en_pendiente_, p, toma);
        en_pendiente_ += toma;
        p += toma;
        n -= toma;
        // A full buffer is hashed at once, so fewer than 64 bytes wait between calls: 60 waiting
        // and 10 new ones hash one block and leave 6.
        if (en_pendiente_ == pendiente_.size()) {
            bloque(pendiente_.data());
            en_pendiente_ = 0;
        }
    }
}

std::array<std::uint8_t, 32> Sha256::terminar() {
    // Taken before the padding, because agregar counts the padding bytes in largo_ too.
    std::uint64_t bits = largo_ * 8;
    std::uint8_t relleno[72] = {0x80};
    // Pads to 8 bytes short of a block end: 3 waiting bytes need 53 more, while 60 leave no room
    // for the length and need another 60, up to 120. n is at least 1, so the 0x80 mark always goes
    // in.
    std::size_t n = (en_pendiente_ < 56 ? 56 : 120) - en_pendiente_;
    agregar(std::string_view(reinterpret_cast<const char*>(relleno), n));
    std::uint8_t largo[8];
    for (int i = 0; i < 8; ++i) largo[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    agregar(std::string_view(reinterpret_cast<const char*>(largo), 8));
    std::array<std::uint8_t, 32> r{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) r[4 * i + j] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * j));
    return r;
}

std::string Sha256::terminar_hex() {
    static const char digitos[] = "0123456789abcdef";
    std::string r;
    for (auto b : terminar()) {
        r += digitos[b >> 4];
        r += digitos[b & 15];
    }
    return r;
}

std::string sha256_hex(std::string_view datos) {
    Sha256 s;
    s.agregar(datos);
    return s.terminar_hex();
}

}  // namespace ondivox
