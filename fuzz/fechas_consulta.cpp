// Any query of the ad report: a clear refusal, or two real dates in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/historial_anuncios.h"
#include "core/errores.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    std::string consulta(reinterpret_cast<const char*>(datos), n);
    try {
        auto r = ondivox::fechas_de_consulta(consulta);
        if (r.desde.size() != 10 || r.hasta.size() != 10 || r.desde > r.hasta) std::abort();
    } catch (const ondivox::ErrorUsuario&) {
    }
    return 0;
}
