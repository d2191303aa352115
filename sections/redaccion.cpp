// A section's text from the service's writer, cleaned and voiced.
#include <string_view>

#include "announcer/correccion.h"
#include "announcer/instrucciones.h"
#include "announcer/personas.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/texto.h"
#include "sections/preparacion.h"
#include "service/cliente.h"
#include "service/contexto.h"
#include "service/voz.h"

namespace ondivox {

namespace {

constexpr size_t EVITAR_PROPIOS = 3;
constexpr double ESPERA_REDACTOR = 90;

// The first value that is not empty, null or zero; `defecto` when none is.
Json primero(const Json& a, const Json& b, const Json& defecto) {
    if (verdadero(a)) return a;
    if (verdadero(b)) return b;
    return defecto;
}

// The section's own latest texts: the writer is asked not to say them again.
Json evitar(const std::string& pista) {
    Json r = Json::array();
    AUTO.con([&](const EstadoAuto& a) {
        if (!a.textos.is_array()) return;
        for (const Json& t : a.textos) {
            // Only matching texts count towards the limit, so other sections' texts in between do
            // not use it up.
            if (r.size() >= EVITAR_PROPIOS) break;
            if (texto_de(t, "pista") == pista) r.push_back(texto_de(t, "texto"));
        }
    });
    return r;
}

}  // namespace

// Cuts at the first colon only, so the reason may hold others: "SIN_DATOS: hoy: nada" gives "hoy:
// nada". Without a colon the whole message is the reason.
std::string _motivo_sin_datos(const std::string& mensaje) {
    auto dos_puntos = mensaje.find(':');
    return recortar(dos_puntos == std::string::npos
                        ? std::string_view(mensaje)
                        : std::string_view(mensaje).substr(dos_puntos + 1));
}

Seccion redactar_seccion(const std::string& seg, const std::string& tipo, const Json& conf,
                         const Json& ajustes, const Json& extra) {
    const Json& au = campo(ajustes, "auto");
    Locutor loc = _locutor_de(conf, ajustes);
    const std::string nombre = nombre_seg(seg);

    Json propios = extra.is_object() ? extra : Json::object();
    // The section's fixed instruction comes first, then the caller's detail, such as the birthday
    // names. Trimming removes the joining space when either is empty.
    propios["instrucciones"] =
        recortar(instruccion_sec(seg) + " " + texto(campo(propios, "instrucciones")));
    propios["evitar"] = evitar(nombre);

    Json pedido = Json::object();
    pedido["tipo"] = tipo;
    Json segundos = primero(campo(conf, "segundos"), campo(au, "segundos"), 18);
    // A length that is set but cannot be read as a whole number also falls back to 18.
    pedido["segundos"] = entero(segundos) ? Json(*entero(segundos)) : Json(18);
    pedido["estilo"] = primero(campo(loc.persona, "estilo"), campo(au, "estilo"), "enérgico");
    pedido["fecha"] = now().fecha();
    // Copied last, so a field from `extra` replaces a request field of the same name.
    for (const auto& [k, v] : propios.items()) pedido[k] = v;

    Json respuesta;
    try {
        respuesta =
            srv("/api/redactar",
                datos_ia(ajustes, pedido, loc.persona, turno_vigente(now(), ajustes).registro),
                ESPERA_REDACTOR);
    } catch (const ErrorUsuario& e) {
        std::string m = e.what();
        // The kind of error decides what follows: the section worker passes over SinDatos in
        // silence, while any other failure is written to the history.
        if (m.rfind("SIN_DATOS", 0) == 0) throw SinDatos(_motivo_sin_datos(m));
        throw;
    }

    std::string t = corregir_momento(texto_de(respuesta, "texto"));
    t = _limpiar_salida(seg, t);
    t = _cerrar_frase(t);

    std::string modo = texto_de(conf, "modo");
    bool sin_silencios = (modo.empty() ? "entre" : modo) != "despues";
    // Set before the voice is made, as saludo clears it: otherwise the name left by an earlier
    // section would stay in place.
    HABLA.nombre = texto(campo(loc.persona, "nombre"));
    std::string ruta =
        generar_voz(t, loc.voz_id, loc.intencion, loc.ganancia, "audios", sin_silencios);
    // Noted only once the voice exists, so a text that failed to be voiced is not avoided next
    // time. The name must be the one given to `evitar`, or the section would not find its own
    // texts.
    AUTO.con([&](EstadoAuto& a) { a.anotar_texto(t, nombre); });
    return {t, ruta, Json::object()};
}

}  // namespace ondivox
