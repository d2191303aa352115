/*
 * Parses http and https addresses, resolves redirect targets against the address they came from,
 * and takes a request through its redirects. analizar_direccion is the one way in: the first
 * address and every Location pass through it, so both obey the same rules on host, port and
 * characters. pedir_con_redirecciones leaves each exchange to the `tramo` it is given and decides
 * itself whether, where and with which method and headers to go on. What is refused is raised as
 * ErrorHttp, and no state outlives a call.
 */
#include "platform/direccion_http.h"

#include <optional>
#include <vector>

namespace ondivox::plataforma {

namespace {

// Always throws, so the checks that call it need no return after it. The address is cut to 200
// bytes to keep the message short.
[[noreturn]] void no_valida(std::string_view url, const std::string& porque) {
    std::string corta(url.substr(0, 200));
    throw ErrorHttp(FalloHttp::otro, "dirección no válida (" + porque + "): " + corta);
}

char minuscula(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Plain ASCII whatever the locale: bytes beyond it fail both ranges, so a host with accents must
// come in its "xn--" form.
bool es_letra(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool es_digito(char c) {
    return c >= '0' && c <= '9';
}

// Where the scheme of a reference ends (the ':'), or npos when it has none.
size_t fin_de_esquema(std::string_view u) {
    if (u.empty() || !es_letra(u[0])) return std::string_view::npos;
    for (size_t i = 1; i < u.size(); ++i) {
        char c = u[i];
        if (c == ':') return i;
        // A "/" before any ":" ends the search, so the relative reference "lista/a:b" has no
        // scheme. "servidor:8080" does have one, "servidor", and analizar_direccion refuses it.
        if (!es_letra(c) && !es_digito(c) && c != '+' && c != '-' && c != '.')
            return std::string_view::npos;
    }
    return std::string_view::npos;
}

// Path and query as sent: control characters and blanks would split the request line, so
// they are refused; bytes beyond ASCII (raw UTF-8 in a Location) are percent-encoded.
std::string objeto_seguro(std::string_view url, std::string_view crudo) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string r;
    for (char c : crudo) {
        // char may be signed; without the cast "é" (C3 A9) would give negative values and miss the
        // range tests and the table. It comes out as "%C3%A9", while a "%" already there is kept,
        // so encoded text is not encoded twice.
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) no_valida(url, "caracteres de control o blancos");
        if (b >= 0x80) {
            r += '%';
            r += hex[b >> 4];
            r += hex[b & 15];
        } else {
            r += c;
        }
    }
    // The request line needs a path: "" becomes "/" and "?a=1" becomes "/?a=1".
    if (r.empty() || r[0] == '?') r.insert(r.begin(), '/');
    return r;
}

// "." and ".." segments of a path, resolved as a browser does.
std::string sin_puntos(std::string_view objeto) {
    // Expects a leading "/", which objeto_seguro provides. Dots in the query are left alone:
    // "/a/b/../c?x=.." becomes "/a/c?x=..".
    size_t q = objeto.find('?');
    std::string_view ruta = objeto.substr(0, q),
                     consulta = q == std::string_view::npos ? std::string_view{} : objeto.substr(q);
    std::vector<std::string_view> partes;
    size_t i = 1;  // past the first '/'
    bool final_abierto = false;
    // `<=` lets a path ending in "/" yield one last empty segment, which keeps that slash: "/a/"
    // stays "/a/".
    while (i <= ruta.size()) {
        size_t fin = ruta.find('/', i);
        if (fin == std::string_view::npos) fin = ruta.size();
        std::string_view parte = ruta.substr(i, fin - i);
        final_abierto = parte == "." || parte == "..";
        if (parte == "..") {
            // A ".." at the root has nothing to remove, so "/../x" becomes "/x".
            if (!partes.empty()) partes.pop_back();
        } else if (parte != ".") {
            partes.push_back(parte);
        }
        i = fin + 1;
    }
    std::string r;
    for (auto p : partes) r.append("/").append(p);
    // A final dot segment names a folder: "/a/b/.." becomes "/a/", not "/a".
    if (r.empty() || final_abierto) r += '/';
    r.append(consulta);
    return r;
}

}  // namespace

std::string DireccionHttp::autoridad(bool con_puerto_propio) const {
    // The host is stored without brackets, and only an IPv6 address can hold a ":"; without them
    // its last group would run into the port.
    std::string h = anfitrion.find(':') != std::string::npos ? "[" + anfitrion + "]" : anfitrion;
    if (con_puerto_propio || !puerto_propio()) h += ":" + std::to_string(puerto);
    return h;
}

std::string DireccionHttp::texto() const {
    return (segura ? "https://" : "http://") + autoridad() + objeto;
}

DireccionHttp analizar_direccion(std::string_view url) {
    size_t dos = fin_de_esquema(url);
    if (dos == std::string_view::npos) no_valida(url, "sin esquema");
    std::string esquema;
    for (char c : url.substr(0, dos)) esquema += minuscula(c);
    DireccionHttp d;
    if (esquema == "https") {
        d.segura = true;
    } else if (esquema != "http") {
        throw ErrorHttp(FalloHttp::otro,
                        "solo se admiten direcciones http y https, no " + esquema.substr(0, 40));
    }
    // Must come before the next line: with "//" confirmed, dos + 3 cannot lie beyond the end,
    // where substr would throw out_of_range.
    if (url.substr(dos + 1, 2) != "//") no_valida(url, "sin anfitrión");
    std::string_view resto = url.substr(dos + 3);
    size_t fin = resto.find_first_of("/?#");
    std::string_view autoridad = resto.substr(0, fin);
    std::string_view objeto =
        fin == std::string_view::npos ? std::string_view{} : resto.substr(fin);
    // The fragment is for the client alone and is not part of a request.
    objeto = objeto.substr(0, objeto.find('#'));
    if (autoridad.find('@') != std::string_view::npos) no_valida(url, "con usuario");

    std::string_view anfitrion, puerto;
    if (!autoridad.empty() && autoridad[0] == '[') {
        size_t cierre = autoridad.find(']');
        if (cierre == std::string_view::npos) no_valida(url, "IPv6 sin cerrar");
        anfitrion = autoridad.substr(1, cierre - 1);
        std::string_view tras = autoridad.substr(cierre + 1);
        if (!tras.empty() && tras[0] != ':') no_valida(url, "anfitrión");
        if (!tras.empty()) puerto = tras.substr(1);
        for (char c : anfitrion)
            if (!es_digito(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' &&
                c != '.')
                no_valida(url, "anfitrión");
    } else {
        // Split at the first ":". An IPv6 address without brackets is refused either way: "::1"
        // leaves an empty host, and "fe80::1" leaves a port that starts with ":".
        size_t p = autoridad.find(':');
        anfitrion = autoridad.substr(0, p);
        if (p != std::string_view::npos) puerto = autoridad.substr(p + 1);
        for (char c : anfitrion)
            if (!es_letra(c) && !es_digito(c) && c != '-' && c != '.' && c != '_')
                no_valida(url, "anfitrión");
    }
    if (anfitrion.empty()) no_valida(url, "sin anfitrión");
    // Host names ignore case; in lower case, two of them can be compared directly.
    for (char c : anfitrion) d.anfitrion += minuscula(c);

    d.puerto = d.segura ? 443 : 80;
    // An empty port, as in "a:", keeps the default of the scheme.
    if (!puerto.empty()) {
        unsigned n = 0;
        for (char c : puerto) {
            // Testing `n` before multiplying keeps it from overflowing however many digits come:
            // "700000" stops at its sixth digit. "70000" gets through the loop and is refused
            // after it.
            if (!es_digito(c) || n > 65535) no_valida(url, "puerto");
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
        if (n == 0 || n > 65535) no_valida(url, "puerto");
        d.puerto = static_cast<unsigned short>(n);
    }
    d.objeto = objeto_seguro(url, objeto);
    return d;
}

// With a base target of "/a/b?x=1", "c" gives "/a/c", "?y=2" gives "/a/b?y=2", "/c" gives "/c",
// and an empty reference or a bare fragment gives the base target again.
DireccionHttp resolver_redireccion(const DireccionHttp& base, std::string_view ubicacion) {
    while (!ubicacion.empty() && (ubicacion.front() == ' ' || ubicacion.front() == '\t'))
        ubicacion.remove_prefix(1);
    while (!ubicacion.empty() && (ubicacion.back() == ' ' || ubicacion.back() == '\t'))
        ubicacion.remove_suffix(1);
    std::string absoluta;
    std::string esquema = base.segura ? "https:" : "http:";
    if (fin_de_esquema(ubicacion) != std::string_view::npos) {
        absoluta = ubicacion;
    } else if (ubicacion.substr(0, 2) == "//") {
        // "//host/path" changes the host and keeps the scheme of the base.
        absoluta = esquema + std::string(ubicacion);
    } else {
        std::string objeto;
        std::string_view sin_fragmento = ubicacion.substr(0, ubicacion.find('#'));
        if (sin_fragmento.empty()) {
            objeto = base.objeto;
        } else if (sin_fragmento[0] == '/') {
            objeto = sin_fragmento;
        } else if (sin_fragmento[0] == '?') {
            objeto = base.objeto.substr(0, base.objeto.find('?')) + std::string(sin_fragmento);
        } else {
            std::string ruta = base.objeto.substr(0, base.objeto.find('?'));
            objeto = ruta.substr(0, ruta.rfind('/') + 1) + std::string(sin_fragmento);
        }
        absoluta = esquema + "//" + base.autoridad() + objeto;
    }
    DireccionHttp d = analizar_direccion(absoluta);
    // Done after parsing, when the target is sure to start with "/". Only redirect targets are
    // resolved this way; the first address keeps its dots.
    d.objeto = sin_puntos(d.objeto);
    if (base.segura && !d.segura)
        throw ErrorHttp(FalloHttp::otro, "redirección de https a http rechazada: " + d.texto());
    return d;
}

RespuestaHttp pedir_con_redirecciones(const PeticionHttp& p, const Tramo& tramo) {
    // A working copy: method, body and headers may change from hop to hop, and the caller's
    // request stays as it was.
    PeticionHttp actual = p;
    DireccionHttp d = analizar_direccion(p.url);
    // Judges the address as rebuilt from its parsed parts, and runs for every target before
    // `tramo` is called with it.
    auto comprobar = [&p](const DireccionHttp& a) {
        if (p.permitir && !p.permitir(a.texto()))
            throw ErrorHttp(FalloHttp::otro, "dirección no permitida: " + a.texto());
    };
    comprobar(d);
    for (int saltos = 0;; ++saltos) {
        std::optional<DireccionHttp> siguiente;
        // Decides on a response whether to go on, and fills `siguiente` when it does. A redirect
        // status without a Location is handed back as an ordinary reply.
        auto sigue = [&](const RespuestaHttp& r) {
            int e = r.estado;
            if (!p.seguir_redirecciones ||
                (e != 301 && e != 302 && e != 303 && e != 307 && e != 308))
                return false;
            std::string ubicacion = r.cabecera("location");
            if (ubicacion.empty()) return false;
            // `saltos` counts the redirects already followed, so exactly maximo_redirecciones are
            // allowed and the next one raises.
            if (saltos >= maximo_redirecciones)
                throw ErrorHttp(FalloHttp::otro, "demasiadas redirecciones (más de " +
                                                     std::to_string(maximo_redirecciones) + ")");
            siguiente = resolver_redireccion(d, ubicacion);
            comprobar(*siguiente);
            return true;
        };
        RespuestaHttp r = tramo(actual, d, sigue);
        if (!siguiente) return r;

        // As browsers do: 303, and 301/302 after a POST, go on as a GET without the body.
        bool a_get = (r.estado == 303 && actual.metodo != "HEAD") ||
                     ((r.estado == 301 || r.estado == 302) && actual.metodo == "POST");
        // Header names ignore case, so they are compared in lower case: "Content-Type" and
        // "content-type" both go.
        auto quitar = [&](auto&& cual) {
            std::erase_if(actual.cabeceras, [&](const auto& c) {
                std::string k;
                for (char ch : c.first) k += minuscula(ch);
                return cual(k);
            });
        };
        // 307 and 308 don't get here and repeat the same method and body. The two headers removed
        // describe a body that is no longer sent.
        if (a_get) {
            actual.metodo = "GET";
            actual.cuerpo.clear();
            quitar(
                [](const std::string& k) { return k == "content-type" || k == "content-length"; });
        }
        // Credentials are for the host they were given for.
        if (siguiente->anfitrion != d.anfitrion)
            quitar([](const std::string& k) { return k == "authorization" || k == "cookie"; });
        // Moves on only after the comparison above, which needs the host being left. Headers
        // removed from `actual` stay removed, even if a later hop returns to the first host.
        d = *siguiente;
        actual.url = d.texto();
    }
}

}  // namespace ondivox::plataforma
