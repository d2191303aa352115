#include "sections/saludos.h"

#include <exception>
#include <system_error>

#include "api/archivos.h"
#include "api/manejador.h"
#include "core/almacen.h"
#include "core/destinos.h"
#include "core/lectura.h"
#include "core/rutas.h"
#include "platform/sistema.h"
#include "service/cliente.h"

namespace ondivox {

namespace fs = std::filesystem;

Protegido<EstadoSaludos> SALUDOS;

namespace {

void contar(const Json& respuesta) {
    long long n = entero(campo(respuesta, "pendientes")).value_or(0);
    SALUDOS.con([&](EstadoSaludos& s) { s.pendientes = n; });
}

}  // namespace

Json lista_saludos() {
    Json r = srv("/api/saludos", Json::object(), 20);
    contar(r);
    if (!r.is_object()) r = Json::object();
    r["url_completa"] = destinos::servicio() + texto_de(r, "url");
    return r;
}

fs::path bajar_saludo(long long id, const std::string& nombre, double timeout) {
    fs::path destino =
        DIRS.at("audios") /
        ruta_de_texto("saludo_" + (nombre.empty() ? std::to_string(id) : nombre) + ".mp3");
    // Through a temporary name of this download's own: the section and a route may fetch
    // the same greeting at once, and neither may see the other's half.
    fs::path temporal = ruta_temporal(destino);
    srv_descargar("/api/saludos/audio", Json{{"id", id}}, temporal, timeout);
    try {
        plataforma::reemplazar_archivo(temporal, destino);
    } catch (...) {
        std::error_code ec;
        fs::remove(temporal, ec);
        throw;
    }
    return destino;
}

Json estado_saludo(const Json& campos) {
    return srv("/api/saludos/estado", campos);
}

Bucle hilo_saludos() {
    return lanzar_bucle("hilo_saludos", 30, [] {
        // A failure keeps the last count; the wrapper sleeps the period.
        contar(srv("/api/saludos", Json::object(), 20));
        return 30.0;
    });
}

Respuesta ruta_saludos(Manejador&) {
    return lista_saludos();
}

Respuesta ruta_saludos_estado(Manejador& m) {
    return estado_saludo(m._datos());
}

Respuesta ruta_saludo_audio(Manejador& m) {
    std::string n = m.parametro("n");
    fs::path archivo = bajar_saludo(std::stoll(n), n);
    return Json{{"archivo", texto_de_ruta(archivo)},
                {"url", "/media/audios/" + texto_de_ruta(archivo.filename())}};
}

}  // namespace ondivox
