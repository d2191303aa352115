#include "announcer/consulta.h"

#include <exception>

#include "platform/http.h"

namespace ondivox {

std::optional<Json> consultar_json(const std::string& url, bool con_agente) {
    plataforma::PeticionHttp p;
    p.url = url;
    p.cabeceras = {{"Accept", "application/json"}};
    if (con_agente) p.cabeceras.emplace_back("User-Agent", AGENTE_ONDIVOX);
    p.espera_conexion = ESPERA_CONSULTA;
    p.espera_respuesta = ESPERA_CONSULTA;
    p.seguir_redirecciones = true;
    // These replies are a few kilobytes; anything near this is not a reply to read.
    p.limite_cuerpo = 4 * 1024 * 1024;
    try {
        auto r = plataforma::http_pedir(p);
        if (r.estado != 200) return std::nullopt;
        return analizar_json(r.cuerpo);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace ondivox
