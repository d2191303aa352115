// Any text as RadioBoss's playback reply (the client hands it over as UTF-8, bad bytes
// replaced): a reading or a std::runtime_error, never a crash or a read out of bounds; the
// track records made from it can be sent to the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/texto.h"
#include "onair/reproduccion.h"
#include "onair/sonando.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    const std::string xml =
        ondivox::a_utf8(ondivox::a_u32(std::string_view(reinterpret_cast<const char*>(datos), n)));
    try {
        ondivox::InfoReproduccion r = ondivox::leer_reproduccion(xml);
        for (auto* pista : {&r.actual, &r.siguiente}) {
            ondivox::Json p = ondivox::_pista(*pista);
            if (pista->has_value() != p.is_object()) std::abort();
            if (p.is_object()) (void)p.dump();  // throws on text that is no UTF-8
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
