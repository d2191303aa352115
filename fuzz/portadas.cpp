// Search replies of the music catalogues, as any server may send them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/portadas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    std::string_view cuerpo(reinterpret_cast<const char*>(datos), n);
    (void)ondivox::portada_de_itunes(cuerpo, "maná");
    (void)ondivox::portada_de_deezer(cuerpo, "");
    return 0;
}
