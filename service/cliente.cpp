#include "service/cliente.h"

#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/destinos.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/rutas.h"
#include "core/sha256.h"
#include "core/texto.h"
#include "platform/http.h"
#include "platform/sistema.h"

namespace ondivox {

namespace fs = std::filesystem;
using plataforma::ErrorHttp;
using plataforma::FalloHttp;

namespace {

// An error page is read back from the download only this far: enough for any JSON detail,
// and a runaway body never fills the memory.
constexpr std::size_t MAXIMO_CUERPO_DE_FALLO = 1 << 20;

plataforma::PeticionHttp peticion(const std::string& ruta, const Json& extra, double timeout) {
    plataforma::PeticionHttp p;
    p.metodo = "POST";
    p.url = destinos::servicio() + ruta;
    p.cabeceras = {{"Content-Type", "application/json; charset=utf-8"},
                   {"User-Agent", "Ondivox/" ONDIVOX_VERSION}};
    p.cuerpo = texto_json(sobre(extra));
    p.espera_conexion = timeout;
    p.espera_respuesta = timeout;
    return p;
}

// The transport's failures in the operator's words; any other one goes on as it is.
template <typename F>
auto con_fallos_del_servicio(F&& pedir) {
    try {
        return pedir();
    } catch (const ErrorHttp& e) {
        if (e.fallo == FalloHttp::sin_conexion) throw ErrorUsuario(SIN_CONEXION_SERVICIO);
        if (e.fallo == FalloHttp::sin_respuesta) throw ErrorUsuario(SERVICIO_TARDO);
        throw;
    }
}

std::string leer_principio(const fs::path& ruta, std::size_t maximo) {
    std::ifstream f(ruta, std::ios::binary);
    std::string r(maximo, '\0');
    f.read(r.data(), static_cast<std::streamsize>(maximo));
    r.resize(static_cast<std::size_t>(f.gcount()));
    return r;
}

// The declared length of the reply, when it declares a plain number.
std::optional<std::uint64_t> largo_declarado(const plataforma::RespuestaHttp& r) {
    std::string v = recortar(r.cabecera("content-length"));
    if (v.empty() || v.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

}  // namespace

std::string equipo_id(std::uint64_t mac, const std::string& nodo, const std::string& arquitectura) {
    return sha256_hex(std::to_string(mac) + "-" + nodo + "-" + arquitectura).substr(0, 32);
}

std::string equipo_id() {
    // The adapter, name and architecture do not change while the engine runs.
    static const std::string id = equipo_id(plataforma::direccion_mac(), plataforma::nombre_nodo(),
                                            plataforma::arquitectura());
    return id;
}

Json sobre(const Json& extra) {
    Json cuerpo = Json::object();
    cuerpo["equipo_id"] = equipo_id();
    cuerpo["pc_nombre"] = plataforma::nombre_nodo();
    if (extra.is_object())
        for (auto& [k, v] : extra.items()) cuerpo[k] = v;
    return cuerpo;
}

std::string mensaje_de_fallo(const std::string& cuerpo) {
    // Bytes that are not UTF-8 are shown as replacement characters: the message travels on as
    // JSON text, which must be well-formed.
    std::string mensaje = es_utf8(cuerpo) ? cuerpo : a_utf8(a_u32(cuerpo));
    if (auto v = analizar_json(cuerpo); v && v->is_object() && v->contains("detail")) {
        const Json& d = (*v)["detail"];
        mensaje = d.is_string() ? d.get<std::string>() : texto_json(d);
    }
    return cortar(mensaje, 300);
}

Json srv(const std::string& ruta, const Json& extra, double timeout) {
    auto r = con_fallos_del_servicio(
        [&] { return plataforma::http_pedir(peticion(ruta, extra, timeout)); });
    if (r.estado != 200) throw ErrorUsuario(mensaje_de_fallo(r.cuerpo));
    auto v = analizar_json(r.cuerpo);
    if (!v)
        throw std::runtime_error("El servidor de Ondivox respondió algo que no es JSON en " + ruta);
    return *v;
}

void srv_descargar(const std::string& ruta, const Json& extra, const fs::path& destino,
                   double timeout) {
    auto quitar = [&] {
        std::error_code ec;
        fs::remove(destino, ec);
    };
    try {
        // The transport bounds a download by silence, so a long voice on a slow line still
        // arrives.
        auto r = con_fallos_del_servicio(
            [&] { return plataforma::http_descargar(peticion(ruta, extra, timeout), destino); });
        if (r.estado != 200)
            throw ErrorUsuario(mensaje_de_fallo(leer_principio(destino, MAXIMO_CUERPO_DE_FALLO)));
        std::error_code ec;
        auto escritos = fs::file_size(destino, ec);
        if (ec) throw std::runtime_error("No se pudo leer la descarga " + texto_de_ruta(destino));
        if (auto declarado = largo_declarado(r); declarado && *declarado != escritos)
            throw std::runtime_error("La respuesta de " + ruta + " llegó incompleta");
    } catch (...) {
        quitar();
        throw;
    }
}

}  // namespace ondivox
