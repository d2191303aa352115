// The exact playing time of an MP3 file: the sum of the durations of its Layer III frames,
// after an ID3v2 tag and without the encoder's Xing/Info frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace ondivox {

// Seconds, or absent when the file cannot be read or holds no frame that counts.
std::optional<double> duracion_mp3(const std::filesystem::path& ruta);

// The same measure over bytes already in memory (tests and the fuzz target).
std::optional<double> duracion_mp3_de(std::string_view bytes);

// Reads up to `n` bytes at offset `desde` into `destino`; returns how many it read (0 at the
// end or on a failure). The parser reads only forward, through a bounded window.
using LectorMp3 = std::function<size_t(std::uint64_t desde, char* destino, size_t n)>;
std::optional<double> duracion_mp3_con(const LectorMp3& leer);

}  // namespace ondivox
