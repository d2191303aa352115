// Any bytes as RadioBoss's scheduler list: ids or nothing, never a crash or a read out of
// bounds. Every id found lies inside the reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "onair/eventos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    std::string_view lista(reinterpret_cast<const char*>(datos), n);
    for (const std::string& id : ondivox::ids_propios(lista))
        if (id.empty() || lista.find(id) == std::string_view::npos) std::abort();
    return 0;
}
