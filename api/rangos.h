// The one-range form of the Range header ("bytes=ini-fin", "bytes=ini-", "bytes=-n").
#pragma once

#include <cstdint>
#include <string_view>

namespace ondivox {

struct Rango {
    enum class Tipo {
        todo,      // no usable range: the whole file, status 200
        parcial,   // bytes ini..fin, both included, status 206
        imposible  // starts past the end, status 416
    };
    Tipo tipo = Tipo::todo;
    std::uint64_t ini = 0;
    std::uint64_t fin = 0;
};

// How the Range header `cabecera` applies to a file of `tam` bytes. Forms that cannot be read
// (not numbers, several ranges, last before first) are ignored, as HTTP allows.
Rango leer_rango(std::string_view cabecera, std::uint64_t tam);

}  // namespace ondivox
