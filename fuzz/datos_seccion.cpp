// Any bytes as the service's greeting list or as the page's section settings: the readers of
// greetings, listeners' birthdays and notices never fail, keep only what they promise, and
// give well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json.h"
#include "core/lectura.h"
#include "core/texto.h"
#include "sections/preparacion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    using namespace ondivox;
    std::string bytes(reinterpret_cast<const char*>(datos), n);
    auto v = analizar_json(bytes);
    if (!v) return 0;

    long long previo = 0;
    bool primero = true;
    for (const Json& s : _saludos_por_leer(*v)) {
        if (texto_de(s, "estado") != "pendiente") __builtin_trap();
        long long id = entero(campo(s, "id")).value_or(0);
        if (!primero && id < previo) __builtin_trap();
        previo = id;
        primero = false;
    }
    const Json& lista = campo(*v, "lista");
    if (!es_utf8(_oyentes_de_hoy(lista, "03-15"))) __builtin_trap();
    for (const Json& a : _avisos_vigentes(lista, "2025-06-15"))
        if (recortar(texto_de(a, "texto")).empty()) __builtin_trap();
    if (v->is_string() && !es_utf8(_motivo_sin_datos(v->get<std::string>()))) __builtin_trap();
    return 0;
}
