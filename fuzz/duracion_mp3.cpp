// Any bytes at all must give a duration or nothing: never a crash, a hang or a read out of
// bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "onair/duracion_mp3.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    ondivox::duracion_mp3_de(std::string_view(reinterpret_cast<const char*>(datos), n));
    return 0;
}
