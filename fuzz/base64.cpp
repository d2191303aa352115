// Any text as Base64: bytes of the right length or nothing; any bytes encode and come back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    std::string_view t(reinterpret_cast<const char*>(datos), n);
    if (auto b = ondivox::decodificar_base64(t)) {
        std::size_t relleno =
            t.empty() ? 0 : (t.back() == '=') + (t.size() > 1 && t[t.size() - 2] == '=');
        if (b->size() != t.size() / 4 * 3 - relleno) std::abort();
    }
    if (ondivox::decodificar_base64(ondivox::codificar_base64(t)) != t) std::abort();
    return 0;
}
