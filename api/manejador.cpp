/*
 * Turns one parsed request into a reply. `responder` checks the method and the Host header, then
 * each verb goes through `por_tabla`, which looks up the route, applies the X-App guard and runs
 * the route's action with this object as its argument. The action calls back for parameters,
 * headers and body, and builds its reply with helpers such as `_archivo`. Failures leave as
 * exceptions, which `responder` turns into 400 or 500 replies.
 */
#include "api/manejador.h"

#include <system_error>

#include "api/rangos.h"
#include "api/rutas.h"
#include "core/errores.h"
#include "core/texto.h"
#include "core/version.h"

namespace ondivox {

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only, independent of the locale; bytes of 0x80 and above must match exactly.
bool igual_sin_mayusculas(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

Respuesta no_autorizado() {
    return Respuesta::detalle("No autorizado", 403);
}
Respuesta no_encontrado() {
    return Respuesta::detalle("No encontrado", 404);
}

}  // namespace

// `cuerpo` is kept as a bare pointer and not owned, so it must outlive this object. The path is
// cut from `p_`, because `peticion` has already been moved from.
Manejador::Manejador(PeticionEntrante peticion, int puerto, CuerpoEntrante* cuerpo)
    : p_(std::move(peticion)), puerto_(puerto), entrada_(cuerpo) {
    ruta_ = p_.objetivo.substr(0, p_.objetivo.find('?'));
}

// For "/api/x?a=1?b" this gives "a=1?b": only the first "?" separates path and query.
std::string Manejador::consulta() const {
    auto q = p_.objetivo.find('?');
    return q == std::string::npos ? "" : p_.objetivo.substr(q + 1);
}

// When a name is repeated, the first one wins; `host_propio` therefore counts Host headers itself
// before it reads one.
std::string Manejador::cabecera(std::string_view nombre) const {
    for (auto& [k, v] : p_.cabeceras)
        if (igual_sin_mayusculas(k, nombre)) return v;
    return "";
}

bool Manejador::tiene_cabecera(std::string_view nombre) const {
    for (auto& [k, v] : p_.cabeceras)
        if (igual_sin_mayusculas(k, nombre)) return true;
    return false;
}

std::string Manejador::parametro(std::string_view tipo) const {
    for (auto& [k, v] : parametros_)
        if (k == tipo) return v;
    return "";
}

Respuesta Manejador::_json(const Json& datos, int codigo) const {
    return Respuesta::json(datos, codigo);
}

// Leaves only the open stream, its start and its length in the reply; the contents are not read
// here. A size that cannot be read gives 404, while a file that then fails to open throws and
// becomes a 500 in `responder`.
Respuesta Manejador::_archivo(const fs::path& ruta, const std::string& tipo) const {
    std::error_code ec;
    std::uint64_t tam = fs::file_size(ruta, ec);
    if (ec) return Respuesta::detalle("No existe el archivo", 404);

    Rango rango = leer_rango(cabecera("Range"), tam);
    Respuesta r;
    // The total size goes along so that the client can ask again with a range that fits.
    if (rango.tipo == Rango::Tipo::imposible) {
        r.codigo = 416;
        r.cabeceras = {{"Content-Range", "bytes */" + std::to_string(tam)},
                       {"Content-Length", "0"}};
        return r;
    }
    // With "bytes=100-199" on a file of 1000 bytes, `cuantos` is 199 - 100 + 1 = 100 and
    // Content-Range reads "bytes 100-199/1000". An empty file keeps `fin` at 0, since `tam - 1`
    // would wrap around.
    std::uint64_t ini = 0, fin = tam == 0 ? 0 : tam - 1, cuantos = tam;
    if (rango.tipo == Rango::Tipo::parcial) {
        ini = rango.ini;
        fin = rango.fin;
        cuantos = fin - ini + 1;
        r.codigo = 206;
        r.cabeceras.emplace_back(
            "Content-Range",
            "bytes " + std::to_string(ini) + "-" + std::to_string(fin) + "/" + std::to_string(tam));
    }
    r.cabeceras.emplace_back("Content-Type", tipo);
    r.cabeceras.emplace_back("Accept-Ranges", "bytes");
    r.cabeceras.emplace_back("Content-Length", std::to_string(cuantos));

    auto f = std::make_shared<std::ifstream>(ruta, std::ios::binary);
    if (!*f)
        throw std::system_error(errno, std::generic_category(),
                                "no se puede abrir " + ruta.string());
    if (ini > 0) f->seekg(static_cast<std::streamoff>(ini));
    r.tramo = Respuesta::Tramo{std::move(f), ini, cuantos};
    return r;
}

// The source can be read only once, so the bytes are kept in `cuerpo_` and later calls return the
// same string. An empty body is stored too, which keeps the source from being asked again.
const std::string& Manejador::_cuerpo() {
    if (!cuerpo_) {
        std::string b;
        leer_cuerpo([&](std::string_view t) { b.append(t); });
        cuerpo_ = std::move(b);
    }
    return *cuerpo_;
}

void Manejador::leer_cuerpo(const std::function<void(std::string_view)>& trozo) {
    if (!entrada_) return;
    // `leer` hands over its bytes before it returns, so the loop needs no body; the last piece may
    // come with the call that returns false.
    while (entrada_->leer(trozo)) {
    }
}

Json Manejador::_datos() {
    const auto& b = _cuerpo();
    // UTF-8 is checked before parsing, so that invalid bytes never reach the strings of the
    // record.
    if (b.empty() || !es_utf8(b)) return Json::object();
    auto v = analizar_json(b);
    if (!v || !v->is_object()) return Json::object();
    return std::move(*v);
}

bool Manejador::_seguro() const {
    return cabecera("X-App") == APP_ID;
}

bool Manejador::host_propio() const {
    // Two Host headers could name two hosts, and a proxy on the way might have read the other.
    int cuantos = 0;
    // Each match adds 1, so both a missing Host and a repeated one are refused.
    for (auto& [k, v] : p_.cabeceras) cuantos += igual_sin_mayusculas(k, "Host");
    if (cuantos != 1) return false;
    std::string host = cabecera("Host");
    // The port is required and compared as text. With `puerto_` 8000, "LOCALHOST:8000" passes,
    // while "localhost" and "localhost:08000" do not.
    auto dos = host.rfind(':');
    if (dos == std::string::npos || host.substr(dos + 1) != std::to_string(puerto_)) return false;
    std::string_view nombre = std::string_view(host).substr(0, dos);
    return nombre == "127.0.0.1" || igual_sin_mayusculas(nombre, "localhost");
}

// An unknown path is treated like a guarded one: 403 without the header, 404 with it. A route with
// another guard skips the header check.
Respuesta Manejador::por_tabla() {
    auto ruta = rutas().buscar(p_.metodo, ruta_);
    if (!ruta || ruta->guardia == Guardia::con) {
        // Without the header nobody learns which paths exist.
        if (!_seguro()) return no_autorizado();
        if (!ruta) return no_encontrado();
    }
    // Must come before the action runs, because the action reads its path parameters through
    // `parametro`.
    parametros_ = std::move(ruta->parametros);
    return ruta->accion(*this);
}

Respuesta Manejador::do_GET() {
    return por_tabla();
}
Respuesta Manejador::do_POST() {
    return por_tabla();
}
Respuesta Manejador::do_DELETE() {
    return por_tabla();
}

// Every exception ends here, including those thrown while a route reads the body. `ErrorUsuario`
// carries a message for the user and goes out unchanged as 400; the rest become 500 with a prefix.
Respuesta Manejador::responder() {
    try {
        // Runs before the Host check, so another method gets 501 whatever host it names. It also
        // leaves DELETE as the one case for the final return.
        if (p_.metodo != "GET" && p_.metodo != "POST" && p_.metodo != "DELETE")
            return Respuesta::detalle("Método no admitido", 501);
        // Checked on every route: no legitimate client names another host, and a page
        // reached through DNS rebinding would otherwise read the engine's files and API.
        if (!host_propio()) return no_autorizado();
        if (p_.metodo == "GET") return do_GET();
        if (p_.metodo == "POST") return do_POST();
        return do_DELETE();
    } catch (const ErrorUsuario& e) {
        return Respuesta::detalle(e.what(), 400);
    } catch (const std::exception& e) {
        return Respuesta::detalle(std::string("Error inesperado: ") + e.what(), 500);
    } catch (...) {
        return Respuesta::detalle("Error inesperado: error desconocido", 500);
    }
}

}  // namespace ondivox
