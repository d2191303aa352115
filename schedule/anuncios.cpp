/*
 * Keeps the stored list of ads and turns what the page sends into records, generating a voice file
 * only when its ingredients changed or the file is gone. Writes follow one path: read the list
 * under LOCK, alter one record, and let guardar_anuncio replace it by id. Slow voice generation
 * happens outside LOCK, so `ultima` is read again just before saving. The scheduler's claim on a
 * slot goes through the same locked change, which ties its check and its write together.
 */
#include "schedule/anuncios.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "core/almacen.h"
#include "core/errores.h"
#include "core/identificadores.h"
#include "core/lectura.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "schedule/proxima_libre.h"
#include "service/voz.h"

namespace ondivox {

namespace fs = std::filesystem;

namespace {

// What the page may set, in the stored order; `ultima` and `compacto` follow.
const char* const CAMPOS_PAGINA[] = {"id",        "nombre",   "tipo",         "texto",   "voz_id",
                                     "intencion", "ganancia", "dias",         "horario", "modo",
                                     "activo",    "archivo",  "nivel_musica", "pausas"};
// What a voice file is made from: a change of any of them makes the voice again.
const char* const CAMPOS_VOZ[] = {"texto", "voz_id", "intencion", "ganancia", "compacto"};

bool texto_vacio(const Json& v) {
    return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

// Returns a copy of the first match, so edits reach the store only through guardar_anuncio. No
// match gives an empty object, which callers detect with empty().
Json buscar(const Json& lista, const Json& id) {
    for (auto& r : lista)
        if (r.is_object() && campo(r, "id") == id) return r;
    return Json::object();
}

bool existe(const std::string& archivo) {
    // The error code keeps a bad or unreachable path from throwing; it counts as a missing file.
    std::error_code ec;
    return !archivo.empty() && fs::is_regular_file(ruta_de_texto(archivo), ec);
}

// Only a file straight inside the "anuncios" folder is the engine's to delete.
bool en_carpeta_anuncios(const std::string& archivo) {
    auto it = DIRS.find("anuncios");
    if (it == DIRS.end() || archivo.empty()) return false;
    // The parent folders are compared as text, so a path spelled differently from the one in DIRS
    // does not match and its file is kept.
    return texto_de_ruta(ruta_de_texto(archivo).parent_path()) == texto_de_ruta(it->second);
}

}  // namespace

Json leer_anuncios() {
    Json l = leer_json("anuncios", Json::array());
    return l.is_array() ? l : Json::array();
}

void guardar_anuncio(const Json& a) {
    // Callers such as cambiar_anuncio already hold LOCK here, so it has to stay a recursive mutex.
    std::lock_guard l(LOCK);
    Json lista = leer_para_cambiar("anuncios", Json::array());
    Json quedan = Json::array();
    if (lista.is_array())
        for (auto& r : lista)
            if (campo(r, "id") != campo(a, "id")) quedan.push_back(r);
    quedan.push_back(a);
    guardar_json("anuncios", quedan);
}

bool cambiar_anuncio(const Json& id, const std::function<bool(Json&)>& cambiar) {
    if (!id.is_string() || id.get_ref<const std::string&>().empty())
        throw ErrorUsuario("El anuncio no tiene identificador: guárdalo de nuevo desde la página.");
    std::lock_guard l(LOCK);
    Json lista = leer_para_cambiar("anuncios", Json::array());
    if (!lista.is_array()) return false;
    Json r = buscar(lista, id);
    if (r.empty()) return false;
    // `cambiar` runs with LOCK held and must leave the id alone, since saving replaces by id. The
    // result below means the record was found, even if nothing was written.
    if (cambiar(r)) guardar_anuncio(r);
    return true;
}

Json anuncio_de_pagina(const Json& cuerpo, const Json& ajustes) {
    Json a = Json::object();
    for (const char* c : CAMPOS_PAGINA) a[c] = campo(cuerpo, c);
    if (texto_vacio(a["id"])) a["id"] = id_corto(10);
    if (texto_vacio(a["nombre"])) a["nombre"] = "Anuncio";
    a["nombre"] = cortar(recortar(texto(a["nombre"])), MAX_NOMBRE_ANUNCIO);

    Json viejo = buscar(leer_anuncios(), a["id"]);
    a["ultima"] = campo(viejo, "ultima");  // read again when the record is written

    std::string reemplazado;
    if (a["tipo"] == "voz") {
        a["compacto"] = compacto(a["modo"], ajustes);
        // A new ad has no stored file, so it always gets a voice. For an existing one, editing
        // only `horario` keeps the file, while a new `texto` remakes it.
        bool rehacer = !existe(texto_de(viejo, "archivo"));
        for (const char* c : CAMPOS_VOZ) rehacer = rehacer || a[c] != campo(viejo, c);
        if (rehacer) {
            // The voice is made with no lock held: the service may take its time.
            a["archivo"] = generar_voz(a["texto"], a["voz_id"], texto(a["intencion"]),
                                       texto_vacio(a["ganancia"]) ? Json(0) : a["ganancia"],
                                       "anuncios", a["compacto"].get<bool>());
            std::string antes = texto_de(viejo, "archivo");
            // If the new voice has the same file name as the old one, nothing is marked for
            // deletion, or the fresh file would be lost.
            if (antes != a["archivo"] && en_carpeta_anuncios(antes)) reemplazado = antes;
        } else {
            // For a voice ad the stored path wins over any `archivo` the page sent.
            a["archivo"] = campo(viejo, "archivo");
        }
    }

    {
        // Held across both the read and the save, so no slot can be taken between them.
        std::lock_guard l(LOCK);
        // The slot the loop took while the voice was being made stays taken.
        Json lista = leer_para_cambiar("anuncios", Json::array());
        a["ultima"] = campo(lista.is_array() ? buscar(lista, a["id"]) : Json::object(), "ultima");
        guardar_anuncio(a);
    }
    // Only once the record names the new file: a failed save keeps the old one usable.
    if (!reemplazado.empty()) {
        std::error_code ec;
        // A failed deletion is ignored: the record is already saved and only a stray file remains.
        fs::remove(ruta_de_texto(reemplazado), ec);
    }
    return a;
}

Json lista_anuncios(const Json& ajustes) {
    // One instant serves all rows, so their next airings are worked out from the same moment.
    Momento n = now();
    std::vector<std::pair<std::u32string, Json>> filas;
    for (auto& r : leer_anuncios()) {
        if (!r.is_object()) continue;
        Json x = r;
        auto t = proxima_anuncio(r, n, ajustes);
        x["proxima"] = t ? Json(t->formato("%Y-%m-%d %H:%M")) : Json(nullptr);
        std::string archivo = texto_de(r, "archivo");
        x["url"] =
            archivo.empty()
                ? Json(nullptr)
                : Json("/media/anuncios/" + texto_de_ruta(ruta_de_texto(archivo).filename()));
        // The sort key is kept beside the row; names compare by code point, not by a language's
        // alphabet.
        filas.emplace_back(a_u32(minusculas(texto_de(r, "nombre"))), std::move(x));
    }
    std::stable_sort(filas.begin(), filas.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json l = Json::array();
    for (auto& [clave, x] : filas) l.push_back(std::move(x));
    return l;
}

Json aire_anuncio(const std::string& id, const Json& ajustes) {
    Json a = buscar(leer_anuncios(), Json(id));
    if (a.empty()) throw ErrorUsuario("No existe ese anuncio");
    std::string r = emitir_anuncio(a, tipos::PUBLICIDAD_MANUAL, ajustes);
    return Json{{"ok", true}, {"espera", r == "espera"}};
}

std::string clave_franja(const Momento& t) {
    return t.formato("%Y-%m-%d %H:%M:%S");
}

// Succeeds once per slot: with `ultima` at 09:00:00, taking 10:00:00 stores it and returns true,
// and a second try finds it equal and returns false. Only the last key is remembered, so this does
// not stop an earlier slot from being taken after a later one.
bool tomar_franja(const Json& id, const std::string& clave, const std::string& clave_corta) {
    bool tomada = false;
    bool existe_aun = cambiar_anuncio(id, [&](Json& r) {
        const Json& u = campo(r, "ultima");
        if (u == clave || u == clave_corta) return false;
        r["ultima"] = clave;
        tomada = true;
        return true;
    });
    // Both flags are needed, as cambiar_anuncio also returns true when the slot was already held.
    return existe_aun && tomada;
}

}  // namespace ondivox
