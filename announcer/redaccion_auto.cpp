/*
 * Gets the words for one segment. The request fields are built from the cleaned tags and settings
 * and posted to the writer service, and the reply is tidied before it goes to the voice. The local
 * phrases, used when the service fails or answers with its own simple writer, work from the raw
 * song records instead.
 */
#include "announcer/redaccion_auto.h"

#include <exception>

#include "announcer/correccion.h"
#include "announcer/frases_propias.h"
#include "announcer/instrucciones.h"
#include "announcer/personas.h"
#include "core/lectura.h"
#include "core/reloj.h"
#include "core/texto.h"
#include "service/cliente.h"
#include "service/contexto.h"

namespace ondivox {

namespace {

constexpr long long SEGUNDOS_IDENTIFICACION = 8;
constexpr long long SEGUNDOS_POR_DEFECTO = 18;
constexpr const char* SIN_FICHA = "No inventes nacionalidad, origen ni historia del artista. ";
constexpr const char* SOLO_PRESENTA = "No incluyas datos ni historia, solo presenta.";

bool de_cancion(const std::string& seg) {
    return seg == "presentar" || seg == "cancion";
}

std::string texto_no_vacio(const Json& v) {
    return v.is_string() ? v.get<std::string>() : "";
}

}  // namespace

Json campos_redaccion(const EncargoAuto& e, const Json& au, const Json& o, const Hablante& h) {
    Json c = Json::object();
    c["tipo"] = e.seg;
    c["artista"] = e.pistas.actual.artista;
    c["titulo"] = e.pistas.actual.titulo;
    c["sig_artista"] = e.pistas.siguiente.artista;
    c["sig_titulo"] = e.pistas.siguiente.titulo;

    // An identification keeps its fixed length whatever the settings say. Otherwise a section's 0
    // or empty value yields to the announcer's: 0 and 25 give 25, and an unreadable value gives
    // 18.
    long long segundos = SEGUNDOS_IDENTIFICACION;
    if (e.seg != "identificacion") {
        const Json& propio = campo(o, "segundos");
        const Json& v = verdadero(propio) ? propio : campo(au, "segundos");
        segundos = entero(v).value_or(SEGUNDOS_POR_DEFECTO);
    }
    c["segundos"] = segundos;

    // The shift's style comes first, then the persona's, then the announcer's. "enérgico" applies
    // only when the announcer has no `estilo` field; an empty one stays empty.
    std::string estilo = texto_no_vacio(campo(au, "estilo_turno"));
    if (estilo.empty()) estilo = texto_no_vacio(campo(h.persona, "estilo"));
    if (estilo.empty()) estilo = tiene(au, "estilo") ? texto(campo(au, "estilo")) : "enérgico";
    c["estilo"] = estilo;

    std::string instr;
    if (de_cancion(e.seg))
        instr = e.ficha.empty() ? SIN_FICHA : e.ficha;
    else
        instr = instruccion_sec(e.seg);
    // An absent or null `dato` adds nothing; only a value present and false asks for a bare
    // presentation.
    const Json& dato = campo(au, "dato");
    if (e.seg == "presentar" && !dato.is_null() && !verdadero(dato)) instr += SOLO_PRESENTA;
    c["instrucciones"] = recortar(instr);
    return c;
}

std::string texto_de_respuesta(const EncargoAuto& e, const Json& respuesta, const Json& ajustes) {
    std::string t = _cerrar_frase(corregir_momento(texto_de(respuesta, "texto")));
    if (!de_cancion(e.seg)) t = _limpiar_salida(e.seg, t);
    // Checked last, so the local phrase replaces the tidied text whole. Theme segments keep the
    // reply whichever engine wrote it.
    if (texto(campo(respuesta, "motor")).find("Redactor propio") != std::string::npos &&
        (de_cancion(e.seg) || e.seg == "identificacion"))
        t = frase_propia(e.seg, e.act, e.sig, ajustes);
    return t;
}

std::string redactar_auto(const EncargoAuto& e, const Json& au, const Json& o, const Hablante& h,
                          const Json& ajustes) {
    try {
        // Building the request sits inside the try as well, so a failure there also gets the local
        // phrase.
        Json cuerpo = datos_ia(ajustes, campos_redaccion(e, au, o, h), h.persona,
                               turno_vigente(now(), ajustes).registro);
        return texto_de_respuesta(e, srv("/api/redactar", cuerpo, ESPERA_REDACCION_AUTO), ajustes);
    } catch (const std::exception& error) {
        std::string respaldo = texto_respaldo(e.seg, e.act, e.sig, error.what(), ajustes);
        // Without a local phrase the original exception goes on with its type intact, so SinDatos
        // would still reach the caller as such.
        if (respaldo.empty()) throw;
        return respaldo;
    }
}

}  // namespace ondivox
