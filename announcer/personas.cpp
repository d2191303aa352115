#include "announcer/personas.h"

#include <mutex>
#include <set>

#include "announcer/hablante.h"
#include "core/almacen.h"
#include "core/identificadores.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "schedule/pausas.h"

namespace ondivox {

namespace {

const char* const CAMPOS_PERSONA[] = {"id",           "nombre", "voz_id",   "intencion", "estilo",
                                      "personalidad", "frases", "ganancia", "color",     "foto"};

bool texto_vacio(const Json& v) {
    return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

// A shift's value that replaces the announcer's: absent, null, "" and {} leave it alone, while
// 0 and false do replace it.
bool reemplaza(const Json& turno, const char* clave) {
    const Json& v = campo(turno, clave);
    if (texto_vacio(v)) return false;
    return !(v.is_object() && v.empty());
}

// Not absent, null, "" nor any form of zero.
bool no_cero(const Json& v) {
    if (texto_vacio(v)) return false;
    auto n = numero(v);
    return !(n && *n == 0);
}

}  // namespace

Json leer_personas() {
    Json l = leer_json("personas", Json::array());
    return l.is_array() ? l : Json::array();
}

Json guardar_persona(const Json& cuerpo) {
    Json p = Json::object();
    for (const char* c : CAMPOS_PERSONA) p[c] = campo(cuerpo, c);

    const Json& foto = p["foto"];
    bool imagen = foto.is_string() &&
                  foto.get_ref<const std::string&>().rfind("data:image/", 0) == 0 &&
                  longitud(foto.get_ref<const std::string&>()) < MAX_FOTO;
    if (!imagen) p["foto"] = "";

    if (texto_vacio(p["id"])) p["id"] = id_corto(10);
    if (texto_vacio(p["nombre"])) p["nombre"] = "Locutor";
    p["nombre"] = cortar(recortar(texto(p["nombre"])), MAX_NOMBRE_PERSONA);

    std::lock_guard l(LOCK);
    Json lista = leer_para_cambiar("personas", Json::array());
    Json quedan = Json::array();
    if (lista.is_array())
        for (auto& r : lista)
            if (campo(r, "id") != p["id"]) quedan.push_back(r);
    quedan.push_back(p);
    guardar_json("personas", quedan);
    return p;
}

Json persona(const Json& pid) {
    if (texto_vacio(pid)) return Json::object();
    for (auto& r : leer_personas())
        if (r.is_object() && campo(r, "id") == pid) return r;
    return Json::object();
}

Turno turno_vigente(const Momento& momento, const Json& ajustes) {
    const Json& turnos = campo(ajustes, "turnos");
    if (!verdadero(campo(turnos, "activo"))) return {};
    const Json& lista = campo(turnos, "lista");
    if (!lista.is_array()) return {};

    std::set<std::string> ids;
    for (auto& r : leer_personas()) {
        const Json& id = campo(r, "id");
        if (id.is_string()) ids.insert(id.get<std::string>());
    }
    for (size_t i = 0; i < lista.size(); ++i) {
        const Json& x = lista[i];
        if (!x.is_object()) continue;
        const Json& activo = campo(x, "activo");
        if (!activo.is_null() && !verdadero(activo)) continue;
        const Json& pid = campo(x, "persona_id");
        if (!pid.is_string() || !ids.count(pid.get<std::string>())) continue;
        // A shift is tested as a one-window list: its own days, start and end.
        if (!en_pausa(Json::array({x}), momento)) continue;
        return {static_cast<long long>(i), x};
    }
    return {};
}

Json persona_turno(const Momento& momento, const Json& ajustes) {
    Turno t = turno_vigente(momento, ajustes);
    return t.indice ? campo(t.registro, "persona_id") : Json(nullptr);
}

bool anotar_turno(std::optional<long long> indice) {
    // Check and set in one hold of the lock: one change of shift resets ultima once, whichever
    // of the threads that ask (announcer, status poll, sections) sees it first.
    return AUTO.con([&](EstadoAuto& a) {
        if (a.turno_idx == indice) return false;
        a.turno_idx = indice;
        a.ultima = indice ? 0 : ahora();
        return true;
    });
}

Json auto_efectivo(const Json& ajustes) {
    Json au = campo(ajustes, "auto");
    if (!au.is_object()) au = Json::object();
    Turno t = turno_vigente(now(), ajustes);

    anotar_turno(t.indice);

    au["estilo_turno"] = nullptr;
    au["ganancia_turno"] = nullptr;
    if (!t.indice) return au;
    const Json& x = t.registro;
    au["activo"] = true;
    au["persona_id"] = campo(x, "persona_id");
    if (no_cero(campo(x, "cada_seg"))) au["cada_seg"] = campo(x, "cada_seg");
    if (reemplaza(x, "estilo")) au["estilo_turno"] = campo(x, "estilo");
    for (const char* c : {"modo", "nivel_musica", "segundos", "dato", "segmentos"})
        if (reemplaza(x, c)) au[c] = campo(x, c);
    if (!texto_vacio(campo(x, "ganancia"))) au["ganancia_turno"] = campo(x, "ganancia");
    return au;
}

Json turno_actual(const Json& ajustes) {
    Turno t = turno_vigente(now(), ajustes);
    if (!t.indice) return nullptr;
    Json p = persona(campo(t.registro, "persona_id"));
    return Json{{"nombre", texto_de(p, "nombre")},
                {"hasta", texto_de(t.registro, "hasta")},
                {"indice", *t.indice},
                {"cada", entero(campo(t.registro, "cada_seg")).value_or(0)}};
}

Locutor _locutor_de(const Json& conf, const Json& ajustes) {
    // Persona, voice and hint by the announcer's rules, the section as its record; the gain
    // keeps the section's own rule.
    const Json& au = campo(ajustes, "auto");
    Hablante h = hablante_de(au, conf, ajustes);
    Locutor r;
    r.voz_id = voz_de(h, au, conf, ajustes);
    r.intencion = intencion_de(h, au);
    // A saved persona has every field, so it brings its own gain even when empty (null).
    const bool suya = !h.persona_id.is_null() && tiene(h.persona, "ganancia");
    const Json& ganancia_de = suya ? h.persona : au;
    r.ganancia = tiene(ganancia_de, "ganancia") ? campo(ganancia_de, "ganancia") : Json(0);
    if (!texto_vacio(campo(conf, "ganancia"))) r.ganancia = campo(conf, "ganancia");
    r.persona_id = std::move(h.persona_id);
    r.persona = std::move(h.persona);
    return r;
}

}  // namespace ondivox
