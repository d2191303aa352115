// Any Range header against any file size: a stretch inside the file or none, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "api/rangos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    if (n < sizeof(std::uint64_t)) return 0;
    std::uint64_t tam;
    std::memcpy(&tam, datos, sizeof tam);
    tam %= 1u << 20;
    std::string_view cabecera(reinterpret_cast<const char*>(datos) + sizeof tam, n - sizeof tam);
    ondivox::Rango r = ondivox::leer_rango(cabecera, tam);
    if (r.tipo == ondivox::Rango::Tipo::parcial && (r.ini > r.fin || r.fin >= tam)) std::abort();
    return 0;
}
