// Any bytes as the body of a failed voice-service reply: the operator's message is always
// well-formed UTF-8 of at most 300 characters, whatever the body (JSON, HTML, garbage).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/texto.h"
#include "service/cliente.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    std::string cuerpo(reinterpret_cast<const char*>(datos), n);
    std::string m = ondivox::mensaje_de_fallo(cuerpo);
    if (!ondivox::es_utf8(m) || ondivox::longitud(m) > 300) __builtin_trap();
    return 0;
}
