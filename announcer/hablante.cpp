/*
 * Settles who speaks first, then voice, hint and gain from that answer, so hablante_de must run
 * before the other three. Each value comes from a chain of settings records in which null and the
 * empty string count as not set.
 */
#include "announcer/hablante.h"

#include "announcer/personas.h"
#include "core/lectura.h"
#include "core/reloj.h"

namespace ondivox {

namespace {

// Zero is a value here, so a gain of 0 does override an earlier one.
bool sin_valor(const Json& v) {
    return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

}  // namespace

Hablante hablante_de(const Json& au, const Json& o, const Json& ajustes) {
    Hablante h;
    Json del_turno = persona_turno(now(), ajustes);
    if (!sin_valor(del_turno))
        h.persona_id = del_turno;
    else if (!sin_valor(campo(o, "persona_id")))
        h.persona_id = campo(o, "persona_id");
    else if (sin_valor(campo(o, "voz_id")))
        h.persona_id = campo(au, "persona_id");
    // Turns an empty string into null, since the functions below test the id only with is_null().
    if (sin_valor(h.persona_id)) h.persona_id = nullptr;
    h.persona = persona(h.persona_id);
    return h;
}

Json voz_de(const Hablante& h, const Json& au, const Json& o, const Json& ajustes) {
    for (const Json* v : {&campo(h.persona, "voz_id"), &campo(o, "voz_id"), &campo(au, "voz_id"),
                          &campo(ajustes, "voz_id")})
        if (!sin_valor(*v)) return *v;
    return nullptr;
}

std::string intencion_de(const Hablante& h, const Json& au) {
    const bool suya = !h.persona_id.is_null() && tiene(h.persona, "intencion");
    return texto(campo(suya ? h.persona : au, "intencion"));
}

// Later assignments win: persona gain 2 and `ganancia_turno` 0 give 0, and a section gain of 3
// would replace either. Sections skip the shift's gain.
Json ganancia_hablante(const Hablante& h, const Json& au, const Json& o, bool seccion) {
    const bool suya = !h.persona_id.is_null() && tiene(h.persona, "ganancia");
    const Json& de = suya ? h.persona : au;
    Json g = tiene(de, "ganancia") ? campo(de, "ganancia") : Json(0);
    if (g.is_null()) g = 0;
    if (!seccion && !sin_valor(campo(au, "ganancia_turno"))) g = campo(au, "ganancia_turno");
    if (!sin_valor(campo(o, "ganancia"))) g = campo(o, "ganancia");
    return g;
}

}  // namespace ondivox
