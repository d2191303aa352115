/*
 * Carries one turn of the announcer from the choice of segment to the air. The settings and both
 * song records are taken once at the start, the segment is then narrowed to one those songs can
 * support, and text and voice follow. PRESENTADAS is marked before the writing starts and again
 * after it, and AUTO keeps the finished text. The announcer's own turn can give way to
 * Programación twice: before the voice is made and just before dispatch.
 */
#include "announcer/intervencion.h"

#include <algorithm>

#include "announcer/etiquetas.h"
#include "announcer/hablante.h"
#include "announcer/personas.h"
#include "announcer/pistas.h"
#include "announcer/presentadas.h"
#include "announcer/redaccion_auto.h"
#include "announcer/rotacion.h"
#include "core/configuracion.h"
#include "core/historial.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "onair/despacho.h"
#include "onair/sonando.h"
#include "sections/arbitraje.h"
#include "sections/emision.h"
#include "service/voz.h"

namespace ondivox {

namespace {

bool con_titulo(const Json& pista) {
    return !texto(campo(pista, "titulo")).empty();
}

std::string modo_o_entre(const Json& registro) {
    std::string m = texto_de(registro, "modo");
    return m.empty() ? "entre" : m;
}

// The next song's raw tags as "artist - title", blanks and dashes trimmed from both ends.
std::string pista_presentada(const Json& sig) {
    // A missing artist leaves no stray separator: "" and "Luna" join as " - Luna" and come out as
    // "Luna". With both empty the result is "".
    std::string t = texto(campo(sig, "artista")) + " - " + texto(campo(sig, "titulo"));
    auto recortable = [](char c) { return c == ' ' || c == '-' || c == '\t' || c == '\n'; };
    size_t a = 0, b = t.size();
    while (a < b && recortable(t[a])) ++a;
    while (b > a && recortable(t[b - 1])) --b;
    return t.substr(a, b - a);
}

bool cede_a_programacion(bool prueba, bool seccion, const std::string& t, const Json& au,
                         const Json& ajustes) {
    // Tests and sections leave before prog_ocupado is asked. When the turn is given up, the unsaid
    // text goes to the log with the reason, so the caller only has to return.
    if (prueba || seccion || !prog_ocupado(0, ajustes, now())) return false;
    log(tipos::LOCUTOR_AUTOMATICO, t, modo_o_entre(au), false, CEDIO_A_PROGRAMACION);
    return true;
}

}  // namespace

// Joined step by step: GCC 12 at -O3 takes the chained joins for oversized copies.
std::string texto_al_aire(const std::string& seg, const std::string& t) {
    std::string r = "[";
    r += nombre_seg(seg);
    r += "] ";
    r += t;
    return r;
}

Intervenida intervencion_auto(bool prueba, const std::optional<std::string>& segmento,
                              const Json& conf) {
    const bool seccion = !conf.is_null();
    const Json o = conf.is_object() ? conf : Json::object();
    const Json ajustes = cfg();
    const Json au = auto_efectivo(ajustes);
    const Hablante h = hablante_de(au, o, ajustes);

    Json act, sig;
    // Both records are copied inside the lock, so the rest of the turn works on one fixed pair
    // even if the song changes during the writing.
    SONANDO.con([&](const Sonando& s) {
        act = s.actual.is_object() ? s.actual : Json::object();
        sig = s.siguiente.is_object() ? s.siguiente : Json::object();
    });

    std::string seg = segmento ? *segmento : siguiente_segmento(au, con_titulo(sig), ajustes);

    // For the announcer's own turns _tema_turno delivers text and voice path, and nothing below
    // runs. Only SinDatos falls back to a song or an identification; other exceptions reach the
    // caller.
    if (!seccion && std::find(TEMAS_EXTRA.begin(), TEMAS_EXTRA.end(), seg) != TEMAS_EXTRA.end()) {
        try {
            Seccion s = _tema_turno(seg, prueba, au, ajustes);
            return {s.texto, s.ruta};
        } catch (const SinDatos&) {
            seg = con_titulo(sig) ? "presentar" : "identificacion";
        }
    }

    // The segment fitted to what is playing.
    if (seg == "presentar" && !con_titulo(sig)) seg = "cancion";
    // A song still counted as presented makes a section fail, while the announcer merely
    // identifies the station. A true `_a_mano` in the section's record skips this check.
    if (seg == "presentar" && !verdadero(campo(o, "_a_mano")) && ya_presentada(sig)) {
        if (seccion)
            throw SinDatos("«" + texto(campo(sig, "titulo")) + "» ya tiene su presentación");
        seg = "identificacion";
    }
    if (seg == "presentar" && _basura_tit(texto(campo(sig, "titulo")))) seg = "identificacion";
    // Also catches the fallback from above: with neither song titled, "presentar" becomes
    // "cancion" and then "identificacion".
    if (seg == "cancion" && (!con_titulo(act) || _basura_tit(texto(campo(act, "titulo")))))
        seg = "identificacion";
    // Before writing: a section preparing meanwhile already sees the song as presented.
    if (seg == "presentar") anotar_presentada(sig);

    // Holds the raw records beside the cleaned tags. ficha_de may swap artist and title inside
    // e.pistas, so it has to run before the text is requested.
    EncargoAuto e{seg, act, sig, limpiar_pistas(act, sig), ""};
    if (seg == "presentar") e.ficha = ficha_de(e.pistas.siguiente);
    if (seg == "cancion") e.ficha = ficha_de(e.pistas.actual);

    std::string t = redactar_auto(e, au, o, h, ajustes);

    // Renews the time once the text exists, so the validity counts from here, and is the only call
    // here that lets the record be pruned.
    if (seg == "presentar" && con_titulo(sig)) anotar_presentada(sig, true);

    const Json ganancia = ganancia_hablante(h, au, o, seccion && !o.empty());
    if (cede_a_programacion(prueba, seccion, t, au, ajustes)) return {t, ""};

    HABLA.nombre = texto(campo(h.persona, "nombre"));
    // The section's own mode wins, then the announcer's, then "entre".
    const std::string modo_voz =
        texto_de(o, "modo").empty() ? modo_o_entre(au) : texto_de(o, "modo");
    std::string ruta = generar_voz(t, voz_de(h, au, o, ajustes), intencion_de(h, au), ganancia,
                                   "audios", compacto(Json(modo_voz), ajustes));

    std::string pista = seg == "presentar" ? pista_presentada(sig) : nombre_seg(seg);
    AUTO.con([&](EstadoAuto& a) { a.anotar_texto(t, pista); });

    if (!prueba) {
        // Asked again because a section may have claimed the air while the voice was being made.
        // The path is still returned, although nothing was aired.
        if (cede_a_programacion(false, false, t, au, ajustes)) return {t, ruta};
        al_aire(ajustes, ruta_de_texto(ruta), modo_o_entre(au), tipos::LOCUTOR_AUTOMATICO,
                texto_al_aire(seg, t), campo(au, "nivel_musica"));
    }
    return {t, ruta};
}

}  // namespace ondivox
