/*
 * Draws indexes from one lazily created generator, which both drawing and reseeding reach under
 * the same mutex because its state changes on each use.
 */
#include "core/azar.h"

#include <mutex>
#include <random>

namespace ondivox {

namespace {

std::mutex m;  // guards generador()

std::mt19937_64& generador() {
    static std::mt19937_64 gen{[] {
        std::random_device rd;
        std::seed_seq s{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(s);
    }()};
    return gen;
}

}  // namespace

size_t azar_indice(size_t n) {
    if (n == 0) throw std::invalid_argument("azar_indice: n debe ser al menos 1");
    // Both bounds are inclusive, hence n - 1, which would wrap around for n = 0.
    std::uniform_int_distribution<size_t> d(0, n - 1);
    std::lock_guard l(m);
    return d(generador());
}

void sembrar_azar(std::uint64_t semilla) {
    std::lock_guard l(m);
    generador().seed(semilla);
}

}  // namespace ondivox
