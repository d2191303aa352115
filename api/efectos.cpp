/*
 * Keeps the sound effects as one ordered list in the "efectos" record and sends them on air.
 * Creating and editing hold LOCK from the read to the save, so two changes at once do not
 * overwrite each other. The id given at creation ties the rest together: edits, the page's
 * ordering and the on-air route all find an effect by it.
 */
#include "api/efectos.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "api/archivos.h"
#include "api/manejador.h"
#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/errores.h"
#include "core/identificadores.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "onair/despacho.h"

namespace ondivox {

const std::array<const char*, 8> COLORES_EFECTO = {"#22d3ee", "#ec4899", "#a855f7", "#f59e0b",
                                                   "#10b981", "#3b82f6", "#ef4444", "#84cc16"};

Json crear_efecto(const std::filesystem::path& archivo, const std::string& nombre_subido) {
    std::lock_guard l(LOCK);
    Json lista = leer_para_cambiar("efectos", Json::array());
    if (!lista.is_array()) lista = Json::array();
    // The colour follows the current length of the list and wraps around: the first effect gets
    // index 0, and the ninth, with 8 already stored, gets 8 % 8 = 0 again.
    Json efecto = {
        {"id", id_corto(10)},
        {"nombre", cortar(sin_extension(nombre_subido), 40)},
        {"archivo", texto_de_ruta(archivo)},
        {"url", "/media/efectos/" + texto_de_ruta(archivo.filename())},
        {"color", COLORES_EFECTO[lista.size() % COLORES_EFECTO.size()]},
        {"tecla", ""},
        {"volumen", 100},
        {"salida", "pc"},
        {"loop", false},
    };
    lista.push_back(efecto);
    guardar_json("efectos", lista);
    return efecto;
}

// Anything but "corta" or "pausa", including a missing value or the default "pc", plays over the
// music.
std::string modo_efecto(const Json& salida) {
    std::string s = salida.is_string() ? salida.get<std::string>() : "";
    if (s == "corta") return "ahora_corta";
    if (s == "pausa") return "ahora_pausa";
    return "ahora_encima";
}

// The body may edit the effect named by id, reorder the list by orden, or do both in one save.
void guardar_efectos(const Json& cuerpo) {
    // The fields a save may change. id, archivo and url are left out, so an edit cannot detach an
    // effect from its file.
    static const char* CAMPOS[] = {"nombre", "color", "tecla",       "volumen",
                                   "salida", "loop",  "nivel_musica"};
    std::lock_guard l(LOCK);
    Json lista = leer_para_cambiar("efectos", Json::array());
    if (!lista.is_array()) lista = Json::array();
    const Json& id = campo(cuerpo, "id");
    for (auto& e : lista) {
        if (!e.is_object() || campo(e, "id") != id) continue;
        for (const char* c : CAMPOS)
            if (tiene(cuerpo, c)) e[c] = cuerpo[c];
    }
    const Json& orden = campo(cuerpo, "orden");
    if (orden.is_array()) {
        std::map<Json, size_t> lugar;
        for (size_t i = 0; i < orden.size(); ++i)
            lugar[orden[i]] = i;  // a repeated id: its last place
        // Effects that orden does not name get 999 and go behind the listed ones, where the stable
        // sort keeps their old order. Stored a, b, c with orden [c, a] get 1, 999 and 0, which
        // gives c, a, b.
        auto posicion = [&](const Json& e) {
            auto p = lugar.find(campo(e, "id"));
            return p == lugar.end() ? size_t{999} : p->second;
        };
        std::vector<Json> v(lista.begin(), lista.end());
        std::stable_sort(v.begin(), v.end(),
                         [&](const Json& a, const Json& b) { return posicion(a) < posicion(b); });
        lista = Json(v);
    }
    guardar_json("efectos", lista);
}

Respuesta ruta_efectos(Manejador&) {
    Json lista = leer_json("efectos", Json::array());
    return lista;
}

Respuesta ruta_guardar_efectos(Manejador& m) {
    guardar_efectos(m._datos());
    return Json{{"ok", true}};
}

Respuesta ruta_efecto_aire(Manejador& m) {
    std::string id = m.parametro("id");
    Json efecto;
    // The id from the address is text, so it is compared as a JSON string; a numeric id in the
    // record would not match.
    for (const auto& e : leer_json("efectos", Json::array()))
        if (e.is_object() && campo(e, "id") == Json(id)) {
            efecto = e;
            break;
        }
    // Still null when no entry matched, an empty list included.
    if (efecto.is_null()) throw ErrorUsuario("No existe ese efecto");
    Json conf = cfg();
    // The effect's own nivel_musica goes along as stored, next to the general settings in conf.
    al_aire(conf, ruta_de_texto(texto_de(efecto, "archivo")), modo_efecto(campo(efecto, "salida")),
            tipos::EFECTO, texto_de(efecto, "nombre"), campo(efecto, "nivel_musica"));
    return Json{{"ok", true}};
}

}  // namespace ondivox
