// Random choice for the engine: one generator shared by every thread, seeded from the system
// at start-up. Tests fix the seed to replay a sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ondivox {

// A whole number drawn uniformly from 0..n-1; `n` must be at least 1.
size_t azar_indice(size_t n);

// One element of a non-empty list, each with the same chance.
template <typename T>
const T& elegir(const std::vector<T>& opciones) {
    if (opciones.empty()) throw std::invalid_argument("elegir: lista vacía");
    return opciones[azar_indice(opciones.size())];
}

// Restarts the generator from a fixed seed.
void sembrar_azar(std::uint64_t semilla);

}  // namespace ondivox
