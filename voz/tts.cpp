/*
 * Turns a JSON speech request into MP3 bytes in two stages. The first checks each field and throws
 * ErrorUsuario at the first bad one, filling a PedidoVoz; the second trusts that struct and runs
 * synthesis, optional pause shortening, loudness, resampling and encoding in that order.
 */
#include "voz/tts.h"

#include <algorithm>
#include <cmath>

#include "core/errores.h"
#include "core/lectura.h"
#include "core/texto.h"
#include "voz/habla.h"
#include "voz/sonido.h"

namespace ondivox::voz {

PedidoVoz pedido_de(const Json& datos) {
    PedidoVoz p;
    const Json& texto = campo(datos, "texto");
    if (!texto.is_string()) throw ErrorUsuario("Falta el texto que hay que decir.");
    TextoIndicado t = separar_indicacion(texto.get<std::string>());
    if (t.texto.empty()) throw ErrorUsuario("El texto está vacío.");
    // Measured after the hint is split off, so the hint does not count towards the limit.
    if (longitud(t.texto) > TEXTO_MAXIMO)
        throw ErrorUsuario("El texto es demasiado largo (máximo " + std::to_string(TEXTO_MAXIMO) +
                           " caracteres).");
    p.texto = t.texto;
    p.indicacion = t.indicacion;

    const Json& voz = campo(datos, "voz_id");
    if (voz.is_null() || (voz.is_string() && voz.get<std::string>().empty())) {
        p.voz_id = VOZ_PREDETERMINADA;
    } else if (voz.is_string() && voz_conocida(voz.get<std::string>())) {
        p.voz_id = voz.get<std::string>();
    } else {
        throw ErrorUsuario("Voz desconocida: " + cortar(texto_de(datos, "voz_id"), 60));
    }

    const Json& g = campo(datos, "ganancia");
    if (!g.is_null()) {
        auto n = numero(g);
        // NaN must be refused here because clamp would let it through; finite values are only
        // limited, so 20 becomes 12.
        if (!n || !std::isfinite(*n)) throw ErrorUsuario("La ganancia debe ser un número.");
        p.ganancia = std::clamp(*n, GANANCIA_MINIMA, GANANCIA_MAXIMA);
    }
    const Json& c = campo(datos, "compacto");
    if (!c.is_null()) {
        if (!c.is_boolean()) throw ErrorUsuario("«compacto» debe ser verdadero o falso.");
        p.compacto = c.get<bool>();
    }
    return p;
}

std::string hablar(const PedidoVoz& p) {
    std::vector<float> m = sintetizar(p.texto, p.voz_id, entonacion_de(p.indicacion));
    int f = frecuencia_habla();
    // Comes before normalizar so that loudness is measured on the audio that will be heard,
    // without the removed silence.
    if (p.compacto) m = compactar(m, f);
    // Loudness at espeak-ng's rate, half the samples; its speech lies well under that rate's
    // Nyquist, so the resampling keeps loudness and peak.
    normalizar(m, f, p.ganancia);
    m = remuestrear(m, f, FRECUENCIA_MP3);
    return codificar_mp3(m, FRECUENCIA_MP3);
}

}  // namespace ondivox::voz
