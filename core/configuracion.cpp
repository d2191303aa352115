#include "core/configuracion.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "core/almacen.h"
#include "core/base64.h"
#include "core/lectura.h"
#include "platform/proteccion.h"

namespace ondivox {

namespace {

// Marks a protected rb_pass in config.json; the same on every system.
constexpr std::string_view MARCA_PROTEGIDO = "prot1:";

Json o(std::initializer_list<std::pair<const char*, Json>> pares) {
    Json r = Json::object();
    for (auto& [k, v] : pares) r[k] = v;
    return r;
}

Json crear_defecto() {
    Json segmentos = o({{"presentar", true},
                        {"clima", false},
                        {"noticias", false},
                        {"identificacion", false},
                        {"efemerides", false}});
    Json automatico = o({{"activo", false},
                         {"cada", 30},
                         {"cada_seg", 1800},
                         {"estilo", "enérgico"},
                         {"segundos", 18},
                         {"voz_id", nullptr},
                         {"intencion", ""},
                         {"ganancia", 0},
                         {"dato", true},
                         {"modo", "entre"},
                         {"persona_id", nullptr},
                         {"segmentos", segmentos}});
    Json hora = o({{"activo", false},
                   {"cada", 60},
                   {"cada_seg", 3600},
                   {"voz_id", nullptr},
                   {"intencion", ""},
                   {"ganancia", 0},
                   {"modo", "ahora_encima"},
                   {"emisora", true}});
    return o(
        {{"rb_host", "127.0.0.1"},
         {"rb_port", "9000"},
         {"rb_pass", ""},
         {"modo", "entre"},
         {"nivel_musica", 25},
         {"horas_borrar", 3},
         {"tema", "dark"},
         {"voz_id", nullptr},
         {"intencion", ""},
         {"ganancia", 0},
         {"auto", automatico},
         {"hora", hora},
         {"emisora", ""},
         {"ciudad", ""},
         {"pais", "EC"},
         {"feeds", Json::array()},
         {"persona_id", nullptr},
         {"excluir_hora", o({{"activo", false}, {"desde", 58}, {"hasta", 5}})},
         {"programa", "radioboss"},
         {"np_archivo", ""},
         {"np_formato", "artista_titulo"},
         {"proceso", ""},
         {"duck_nivel", 25},
         {"saludos_modo", "entre"},
         {"saludos_nivel", 25},
         {"saludos_ganancia", 0},
         {"programacion", Json::object()},
         {"entre_limpio", true},
         {"programacion_pausas", Json::array()},
         {"zona_modo", "auto"},
         {"zona_cache", Json::object()},
         {"turnos", o({{"activo", false}, {"lista", Json::array()}, {"pausas", Json::array()}})}});
}

// `base` with every key of `encima` laid over it; anything but a record counts as empty.
Json superponer(const Json& base, Json encima) {
    Json r = base;
    if (encima.is_object())
        for (auto it = encima.begin(); it != encima.end(); ++it)
            r[it.key()] = std::move(it.value());
    return r;
}

bool marcado(const Json& v) {
    return v.is_string() && v.get_ref<const std::string&>().starts_with(MARCA_PROTEGIDO);
}

// The clear text of a protected form, absent when it cannot be read back here.
std::optional<std::string> desprotegido(const Json& guardado) {
    std::string_view t = guardado.get_ref<const std::string&>();
    auto bytes = decodificar_base64(t.substr(MARCA_PROTEGIDO.size()));
    if (!bytes) return std::nullopt;
    return plataforma::desproteger(*bytes);
}

// A stored rb_pass in clear text: a protected one that cannot be read back is "".
Json en_claro(const Json& guardado) {
    if (!marcado(guardado)) return guardado;
    return desprotegido(guardado).value_or("");
}

// A number typed as the password is a password too: it is kept as its text.
Json protegido(const Json& claro) {
    if (!claro.is_string() && !claro.is_number()) return claro;
    std::string t = claro.is_string() ? claro.get<std::string>() : texto(claro);
    if (t.empty()) return claro;
    return std::string(MARCA_PROTEGIDO) + codificar_base64(plataforma::proteger(t));
}

// The file's values are moved, not copied: cfg() runs several times a second. rb_pass stays
// in its stored form, so the clear password lives only where RadioBoss is asked.
Json mezclar(Json archivo) {
    Json c = CFG_DEF;
    if (archivo.is_object())
        for (auto it = archivo.begin(); it != archivo.end(); ++it)
            c[it.key()] = std::move(it.value());
    // c holds the file's auto and hora now, or the defaults when the file had none.
    c["auto"] = superponer(CFG_DEF["auto"], std::move(c["auto"]));
    c["auto"]["segmentos"] =
        superponer(CFG_DEF["auto"]["segmentos"], std::move(c["auto"]["segmentos"]));
    c["hora"] = superponer(CFG_DEF["hora"], std::move(c["hora"]));
    if (!c["programacion"].is_object()) c["programacion"] = Json::object();
    return c;
}

bool migrar_pausas(Json& c) {
    const Json& pausas = c["programacion_pausas"];
    if (!pausas.is_array() || pausas.empty()) return false;
    for (auto& [_, seccion] : c["programacion"].items())
        if (seccion.is_object() && !verdadero(campo(seccion, "pausas"))) seccion["pausas"] = pausas;
    c["programacion_pausas"] = Json::array();
    return true;
}

}  // namespace

const Json CFG_DEF = crear_defecto();

namespace {

// The settings as last merged, with the stored value they came from: every loop asks for them
// several times a second, and the file seldom changes.
std::mutex MEZCLA_MUTEX;  // guards MEZCLA
struct {
    bool hecha = false;
    std::shared_ptr<const Json> archivo;
    Json conf;
} MEZCLA;

}  // namespace

Json cfg() {
    auto archivo = leer_compartido("config");
    {
        std::lock_guard l(MEZCLA_MUTEX);
        if (MEZCLA.hecha && MEZCLA.archivo == archivo) return MEZCLA.conf;
    }
    Json c = mezclar(archivo ? *archivo : Json::object());
    if (!migrar_pausas(c)) {
        std::lock_guard l(MEZCLA_MUTEX);
        MEZCLA = {true, archivo, c};
        return c;
    }
    // Once: read again under LOCK so that a change saved meanwhile is not undone.
    std::lock_guard l(LOCK);
    c = mezclar(leer_json("config", Json::object()));
    if (migrar_pausas(c)) {
        try {
            guardar_cfg(c);
        } catch (const std::exception&) {
            // Every loop reads the settings: a failed save must not stop them. The next
            // call migrates again.
        }
    }
    return c;
}

std::string clave_radioboss(const Json& conf) {
    const Json claro = en_claro(campo(conf, "rb_pass"));
    // A number typed as the password is a password too.
    if (claro.is_number()) return texto(claro);
    return claro.is_string() ? claro.get<std::string>() : "";
}

void guardar_cfg(const Json& c) {
    std::lock_guard l(LOCK);
    Json guardado = c;
    if (tiene(guardado, "rb_pass")) {
        const Json actual = campo(leer_json("config", Json::object()), "rb_pass");
        const Json& nuevo = c["rb_pass"];
        if (marcado(nuevo) && (nuevo == actual || desprotegido(nuevo))) {
            // A stored form, as cfg() gave it: kept, never protected twice.
        } else if (en_claro(actual) == nuevo && actual != nuevo) {
            // The same password in clear keeps its stored form, so saving does not rewrite it.
            guardado["rb_pass"] = actual;
        } else {
            guardado["rb_pass"] = protegido(nuevo);
        }
    }
    guardar_json("config", guardado);
}

void cambiar_cfg(const std::function<void(Json&)>& cambiar) {
    std::lock_guard l(LOCK);
    // Not cfg(): a file that cannot be read now must not become the defaults saved over it.
    Json c = mezclar(leer_para_cambiar("config", Json::object()));
    migrar_pausas(c);
    cambiar(c);
    guardar_cfg(c);
}

const std::vector<Programa> PROGRAMAS = {
    {"radioboss", "RadioBoss", "radioboss", ""},
    {"zararadio", "ZaraRadio", "zararadio",
     "C:\\Program Files (x86)\\ZaraSoft\\ZaraRadio\\CurrentSong.txt"},
    {"jazler", "Jazler", "jazler", ""},
    {"salamandra", "Salamandra", "salamandra", ""},
    {"otro", "Otro programa", "", ""},
};

bool es_radioboss(const Json& conf) {
    return campo(conf, "programa") == "radioboss";
}

std::string nombre_programa(const Json& conf) {
    const Json& p = campo(conf, "programa");
    for (auto& prog : PROGRAMAS)
        if (p == prog.clave) return prog.nombre;
    return "Otro programa";
}

long long _nivel(const Json& nivel, const Json& conf) {
    // The configured level is used as stored, not clamped; one that is no whole number
    // gives the default.
    long long general = entero(campo(conf, "nivel_musica")).value_or(25);
    if (nivel.is_null() || nivel == "") return general;
    auto n = entero(nivel);
    return n ? std::clamp(*n, 0LL, 100LL) : general;
}

}  // namespace ondivox
