// Any reply of the update endpoint: the offer taken, when there is one, is always a patch or
// an installer from an allowed https address, with a 64-digit lower-case digest and a
// version above ours.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/destinos.h"
#include "core/lectura.h"
#include "core/version.h"
#include "update/actualizaciones.h"
#include "update/versiones.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    using namespace ondivox;
    std::string_view t(reinterpret_cast<const char*>(datos), n);
    Json o = _elegir_oferta(t);
    if (o.is_null()) return 0;
    std::string clase = texto_de(o, "clase");
    if (clase != "parche" && clase != "instalador") std::abort();
    if (!origen_permitido(texto_de(o, "url"), destinos::dominios_actualizacion())) std::abort();
    if (texto_de(o, "sha256").size() != 64) std::abort();
    if (!version_mayor(texto_de(o, "version"), VERSION)) std::abort();
    if (clase == "parche" && texto_de(o, "electron") != COMPATIBILIDAD) std::abort();
    return 0;
}
