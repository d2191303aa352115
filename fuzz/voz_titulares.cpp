// Any bytes as a news feed: its headlines (one line each, never empty) or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "voz/titulares.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    for (auto& t :
         ondivox::voz::titulares_de(std::string_view(reinterpret_cast<const char*>(datos), n)))
        if (t.empty() || t.find('\n') != std::string::npos) std::abort();
    return 0;
}
