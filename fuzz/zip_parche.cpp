// Any bytes read as a patch archive: the reader either goes through its members or says the
// archive is damaged, never reads past what it was given, and hands over no more bytes than
// a member declares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "update/parche.h"
#include "update/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    using namespace ondivox;
    std::string_view t(reinterpret_cast<const char*>(datos), n);
    try {
        leer_zip_en_memoria(t, [](const MiembroZip& m) -> DestinoZip {
            nombre_peligroso(m.nombre);
            nombre_en_parche(m.nombre);
            auto recibidos = std::make_shared<std::uint64_t>(0);
            return [recibidos, tam = m.tam](std::string_view d) {
                *recibidos += d.size();
                if (*recibidos > tam) std::abort();
            };
        });
    } catch (const ErrorZip&) {
    }
    return 0;
}
