// Any text percent-decoded (the names of uploads arrive so): never longer than what came, and
// whatever is encoded decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    std::string_view t(reinterpret_cast<const char*>(datos), n);
    if (ondivox::decodificar_url(t).size() > t.size()) std::abort();
    if (ondivox::decodificar_url(ondivox::codificar_url(t)) != t) std::abort();
    return 0;
}
