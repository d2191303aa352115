// Reading ZIP archives (patches) through minizip: member by member, each streamed to wherever
// the caller wants it, so that no member is held whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ondivox {

struct MiembroZip {
    std::string nombre;     // as stored: UTF-8 when the archive says so, else its own bytes
    bool enlace = false;    // a symbolic link (its content is the target's name)
    std::uint64_t tam = 0;  // uncompressed size, as the archive declares it
};

// A damaged archive, or one that cannot be read.
struct ErrorZip : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where one member's bytes go, piece by piece; an empty function skips the member.
using DestinoZip = std::function<void(std::string_view)>;
using EleccionZip = std::function<DestinoZip(const MiembroZip&)>;

// Goes through the members in the archive's order; `elegir` may throw to stop. Each member
// taken is checked against its CRC once read. Throws ErrorZip.
void leer_zip(const std::filesystem::path& archivo, const EleccionZip& elegir);
void leer_zip_en_memoria(std::string_view datos, const EleccionZip& elegir);

}  // namespace ondivox
