/*
 * Adds entries to the stored history by rewriting the whole list each time, newest first and cut
 * to a fixed length.
 */
#include "core/historial.h"

#include <mutex>

#include "core/almacen.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/texto.h"

namespace ondivox {

namespace {
constexpr size_t MAX_ENTRADAS = 400;
}  // namespace

void log(const std::string& tipo, const std::string& texto, const Json& modo, bool ok,
         const std::string& error) {
    // Held from the read to the write: otherwise two threads could start from the same list and
    // one entry would be lost.
    std::lock_guard l(LOCK);
    Json h = leer_para_cambiar("historial", Json::array());
    if (!h.is_array()) h = Json::array();

    Json e = Json::object();
    e["hora"] = now().formato("%Y-%m-%d %H:%M:%S");
    e["tipo"] = tipo;
    e["texto"] = cortar(texto, 1000);
    std::optional<std::string> etiqueta;
    if (modo.is_string()) etiqueta = etiqueta_modo(modo.get<std::string>());
    e["modo"] = etiqueta ? Json(*etiqueta) : modo;
    e["ok"] = ok;
    e["error"] = cortar(error, 200);

    h.insert(h.begin(), std::move(e));
    // New entries go in front, so the cut drops the oldest.
    if (h.size() > MAX_ENTRADAS) h.erase(h.begin() + MAX_ENTRADAS, h.end());
    guardar_json("historial", h);
}

}  // namespace ondivox
