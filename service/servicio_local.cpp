/*
 * Finds, probes and starts the voice program on this machine. A start passes three checks, each
 * ending it with a result of its own: the configured address, an answer at the local one, and the
 * program file. Only then is a process launched.
 */
#include "service/servicio_local.h"

#include "core/almacen.h"
#include "core/destinos.h"
#include "core/rutas.h"
#include "platform/http.h"
#include "platform/sistema.h"

namespace ondivox {

namespace fs = std::filesystem;

fs::path programa_voz() {
    fs::path programa = plataforma::ruta_ejecutable();
    fs::path nombre = programa.extension() == ".exe" ? "ondivox-voz.exe" : "ondivox-voz";
    fs::path junto = plataforma::ruta_modulo_propio().parent_path() / nombre;
    // A patch brings only a body: a patched engine finds the service beside the program.
    std::error_code ec;
    if (fs::is_regular_file(junto, ec)) return junto;
    // Returned without a check, so the caller must test that the file exists, as
    // asegurar_servicio_local() does.
    return programa.parent_path() / nombre;
}

bool servicio_local_responde(double espera) {
    plataforma::PeticionHttp p;
    p.url = std::string(destinos::SERVICIO_LOCAL) + "/api/hola";
    p.espera_conexion = espera;
    p.espera_respuesta = espera;
    try {
        plataforma::http_pedir(p);
        return true;  // any reply: the port is someone's, and a second service would not bind
    } catch (const plataforma::ErrorHttp&) {
        return false;
    }
}

ArranqueVoz asegurar_servicio_local() {
    try {
        // The address is compared first, so a station with a remote service never waits for the
        // probe, which has up to a second to connect and another for the reply.
        if (destinos::servicio() != destinos::SERVICIO_LOCAL) return ArranqueVoz::remoto;
        if (servicio_local_responde()) return ArranqueVoz::ya_responde;
        fs::path programa = programa_voz();
        std::error_code ec;
        if (!fs::is_regular_file(programa, ec)) return ArranqueVoz::sin_programa;
        plataforma::Lanzamiento l;
        l.programa = programa;
        l.argumentos = {"--datos=" + texto_de_ruta(APP_DIR),
                        "--vigilar=" + std::to_string(plataforma::pid_propio())};
        l.desacoplado = true;
        return plataforma::lanzar(l) ? ArranqueVoz::lanzado : ArranqueVoz::fallo;
    } catch (...) {
        return ArranqueVoz::fallo;
    }
}

}  // namespace ondivox
