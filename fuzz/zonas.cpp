// Any bytes as a TZif file, and any text as a TZ rule: a zone or nothing, never a crash or a
// read out of bounds. The zoneinfo folder beside the program is a file anyone could replace.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/zonas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    std::string_view b(reinterpret_cast<const char*>(datos), n);
    if (auto z = ondivox::Zona::de_tzif(b))
        for (std::int64_t t : {-4000000000LL, 0LL, 1750000000LL, 4000000000LL}) z->desfase(t);
    if (auto r = ondivox::ReglaPosix::analizar(b))
        for (std::int64_t t : {-4000000000LL, 0LL, 1750000000LL, 4000000000LL}) r->desfase(t);
    return 0;
}
