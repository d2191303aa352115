// SHA-256, in plain C++ so that both systems give the same digest without a library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ondivox {

// A digest built piece by piece, for data that is never held whole (downloads, files).
class Sha256 {
  public:
    Sha256();
    void agregar(std::string_view datos);
    // The digest of everything added; the object is spent afterwards.
    std::array<std::uint8_t, 32> terminar();
    // The same as 64 lower-case hexadecimal digits.
    std::string terminar_hex();

  private:
    void bloque(const std::uint8_t* b);
    std::array<std::uint32_t, 8> h_;
    std::array<std::uint8_t, 64> pendiente_{};
    std::size_t en_pendiente_ = 0;
    std::uint64_t largo_ = 0;  // bytes added
};

// The digest of `datos` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view datos);

}  // namespace ondivox
