/*
 * Answers the page's reads of the settings, applies its saves and serves the voice list from a
 * short-lived cache. A save lays the body over the configuration with aplicar_ajustes and adjusts
 * the announcer's timer in AUTO, both under LOCK. Once LOCK is released it drops the prepared time
 * announcement and starts the clock update, which therefore work from the saved values. Reads
 * leave the password out and say only whether there is one.
 */
#include "api/ajustes.h"

#include <mutex>
#include <string>
#include <vector>

#include "api/manejador.h"
#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/hilos.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "service/cliente.h"

namespace ondivox {

Protegido<CacheVoces> VOCES_CACHE;

const std::vector<std::string> CLAVES_DIRECTAS = {"rb_host",
                                                  "rb_port",
                                                  "modo",
                                                  "nivel_musica",
                                                  "tema",
                                                  "voz_id",
                                                  "intencion",
                                                  "ganancia",
                                                  "horas_borrar",
                                                  "programa",
                                                  "np_archivo",
                                                  "np_formato",
                                                  "proceso",
                                                  "duck_nivel",
                                                  "ciudad",
                                                  "pais",
                                                  "feeds",
                                                  "persona_id",
                                                  "aire_nivel",
                                                  "saludos_nivel",
                                                  "excluir_hora",
                                                  "saludos_modo",
                                                  "saludos_ganancia",
                                                  "programacion_pausas",
                                                  "entre_limpio",
                                                  "turnos",
                                                  "zona_modo"};

const std::vector<std::string> CAMPOS_SECCION = {
    "activo", "dias",     "horario", "modo",  "nivel_musica", "ganancia", "persona_id",
    "voz_id", "segundos", "pausas",  "lista", "ligas",        "umbral",   "usar_audio"};

namespace {

// Longest station name the page may set, in characters.
constexpr size_t LARGO_EMISORA = 60;

// Empty until al_guardar_hora fills it; guardar_ajustes calls a copy, and skips the call when
// there is none.
Protegido<std::function<void()>> DESCARTAR_HORA;

// Keeps section names the engine does not know out of the stored settings.
bool es_seccion(const std::string& clave) {
    for (auto& s : SEGMENTOS_PROG)
        if (s == clave) return true;
    return false;
}

// Merges one level deep: {a: 1, b: 2} under {b: 3} gives {a: 1, b: 3}, but a nested object is
// replaced whole. A base that is no object becomes an empty one even when there is nothing to lay
// over it.
void superponer(Json& base, const Json& encima) {
    if (!base.is_object()) base = Json::object();
    if (!encima.is_object()) return;
    for (auto it = encima.begin(); it != encima.end(); ++it) base[it.key()] = it.value();
}

// An empty or absent password keeps the stored one; so does anything that is no password.
bool trae_clave(const Json& cuerpo) {
    const Json& v = campo(cuerpo, "rb_pass");
    // A number counts as a password whatever its value, 0 included.
    return (v.is_string() && !v.get_ref<const std::string&>().empty()) || v.is_number();
}

}  // namespace

void aplicar_ajustes(Json& c, const Json& cuerpo) {
    for (auto& k : CLAVES_DIRECTAS)
        if (tiene(cuerpo, k)) c[k] = cuerpo[k];
    if (trae_clave(cuerpo)) c["rb_pass"] = cuerpo["rb_pass"];
    if (tiene(cuerpo, "hora")) superponer(c["hora"], cuerpo["hora"]);
    if (tiene(cuerpo, "emisora")) c["emisora"] = cortar(texto(cuerpo["emisora"]), LARGO_EMISORA);
    if (const Json& prog = campo(cuerpo, "programacion"); prog.is_object()) {
        // Starts from the stored sections, so those the page does not send stay as they are.
        Json secciones = c["programacion"].is_object() ? c["programacion"] : Json::object();
        for (auto it = prog.begin(); it != prog.end(); ++it) {
            if (!es_seccion(it.key()) || !it.value().is_object()) continue;
            // A section that is sent is built anew, not merged: a field the page leaves out does
            // not keep its stored value, and names outside CAMPOS_SECCION are dropped.
            Json s = Json::object();
            for (auto& f : CAMPOS_SECCION) s[f] = campo(it.value(), f);
            secciones[it.key()] = std::move(s);
        }
        c["programacion"] = std::move(secciones);
    }
    if (tiene(cuerpo, "auto")) superponer(c["auto"], cuerpo["auto"]);
}

void al_guardar_hora(std::function<void()> descartar) {
    DESCARTAR_HORA.poner(std::move(descartar));
}

Respuesta leer_ajustes(Manejador&) {
    Json c = cfg();
    // Asked before the erase, because clave_radioboss reads the same record.
    bool hay_clave = !clave_radioboss(c).empty();
    c.erase("rb_pass");
    c["rb_pass_ok"] = hay_clave;
    return c;
}

Respuesta guardar_ajustes(Manejador& m) {
    // Taken before LOCK, so the lock is not held while the body is obtained.
    Json cuerpo = m._datos();
    {
        // One hold from the read to the save, and the interval of the announcer changed in
        // the same hold, so two saves at once leave it as the last one saved says.
        std::lock_guard l(LOCK);
        Json automatico;
        cambiar_cfg([&](Json& c) {
            aplicar_ajustes(c, cuerpo);
            // The merged record is copied out, so activo is right even when the body changes
            // another field of auto and does not mention it.
            automatico = c["auto"];
        });
        if (tiene(cuerpo, "auto")) {
            bool activo = verdadero(campo(automatico, "activo"));
            double ahora_mismo = ahora();
            // ultima at 0 marks the announcer as off. Switching off resets it, so the next
            // switching on starts a fresh wait; a time already running is left alone, so saving
            // another announcer setting does not restart the interval.
            AUTO.con([&](EstadoAuto& a) {
                // Just switched on: it first waits one whole interval.
                if (!activo)
                    a.ultima = 0;
                else if (a.ultima == 0)
                    a.ultima = ahora_mismo;
            });
        }
    }
    // After the save, so an announcement made at once already sees the new settings.
    if (tiene(cuerpo, "hora"))
        if (auto descartar = DESCARTAR_HORA.copia()) descartar();
    // These three keys bear on the station's clock. The update gets its own thread, so the reply
    // to the page does not wait for it.
    if (tiene(cuerpo, "ciudad") || tiene(cuerpo, "pais") || tiene(cuerpo, "zona_modo"))
        lanzar_hilo("actualizar_reloj", actualizar_reloj);
    return Json{{"ok", true}};
}

Respuesta listar_voces(Manejador&) {
    auto guardada = VOCES_CACHE.copia();
    // A list exactly 120 seconds old is still served. The initial t = 0 lies decades back, so an
    // unfilled cache leads to a request.
    if (verdadero(guardada.lista) && ahora() - guardada.t <= VIDA_VOCES) return guardada.lista;
    // Asked without the lock; a failure leaves the cache as it was.
    Json lista = srv("/api/voces");
    // Stamped after the reply arrives, so a slow request does not shorten the list's life.
    VOCES_CACHE.poner({lista, ahora()});
    return lista;
}

}  // namespace ondivox
