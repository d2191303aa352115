// Feed documents as any server may send them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/fuente_rss.h"
#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    std::string_view doc(reinterpret_cast<const char*>(datos), n);
    auto r = ondivox::leer_fuente(doc, "text/xml; charset=iso-8859-1");
    // Whatever was read must be sendable to the page.
    ondivox::Json j = {{"canal", r.canal}, {"titulares", r.titulares}};
    (void)j.dump();
    return 0;
}
