#include <map>

#include "core/texto.h"
#include "voz/habla.h"

namespace ondivox::voz {

TextoIndicado separar_indicacion(const std::string& texto) {
    std::string t = recortar(texto);
    if (t.empty() || t.front() != '[') return {"", t};
    auto cierre = t.find(']');
    if (cierre == std::string::npos) return {"", t};
    return {recortar(t.substr(1, cierre - 1)), recortar(t.substr(cierre + 1))};
}

Entonacion entonacion_de(const std::string& indicacion) {
    // Rate, pitch, range, word gap: brighter and quicker for joy and energy, lower and even
    // for seriousness, slow and soft for calm.
    static const std::map<std::string, Entonacion> TABLA = {
        {"alegre", {175, 62, 70, 0}},   {"serio", {150, 40, 30, 1}},   {"suave", {145, 48, 40, 1}},
        {"energico", {185, 58, 80, 0}}, {"calmado", {135, 44, 35, 2}},
    };
    auto it = TABLA.find(minusculas(sin_acentos(recortar(indicacion))));
    return it == TABLA.end() ? Entonacion{} : it->second;
}

}  // namespace ondivox::voz
