/*
 * Makes random identifiers from one generator shared by all threads, seeded on first use; the
 * short ones are prefixes of the long form.
 */
#include "core/identificadores.h"

#include <mutex>
#include <random>

namespace ondivox {

std::string uuid4_hex() {
    static std::mutex m;  // guards the generator
    static std::mt19937_64 gen{[] {
        std::random_device rd;
        std::seed_seq s{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(s);
    }()};
    unsigned long long a, b;
    {
        std::lock_guard l(m);
        a = gen();
        b = gen();
    }
    // Bits 12 to 15 of the first half become 4, so the 13th digit is fixed; the 17th is 8, 9, a or
    // b.
    a = (a & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
    b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
    static const char* hex = "0123456789abcdef";
    std::string r(32, '0');
    for (int i = 0; i < 16; ++i) r[static_cast<size_t>(i)] = hex[(a >> (60 - 4 * i)) & 15];
    for (int i = 0; i < 16; ++i) r[static_cast<size_t>(16 + i)] = hex[(b >> (60 - 4 * i)) & 15];
    return r;
}

// Up to 12 digits stop just before the fixed version digit, so they are all random; above 32 gives
// the full 32.
std::string id_corto(size_t n) { return uuid4_hex().substr(0, n); }

}  // namespace ondivox
