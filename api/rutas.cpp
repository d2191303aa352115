/*
 * Turns path patterns into anchored regular expressions and finds the route that answers a
 * request. Registration compiles the pattern, refuses a repeated one and appends the result;
 * lookup walks the routes in that same order and hands back the action, its guard and the captured
 * parameters. Routes and accepted host names share one mutex, taken exclusively to add and shared
 * to look up.
 */
#include "api/rutas.h"

#include <mutex>
#include <stdexcept>

#include "core/texto.h"

namespace ondivox {

// No kind matches "/", so a parameter stays within one path segment. Values must hold no capturing
// group of their own, since buscar pairs groups with names by position.
const std::map<std::string, std::string> PARAMETROS_RUTA = {
    // List record ids: letters, digits, underscores and hyphens.
    {"id", R"([\p{L}\p{Nd}_\-]+)"},
    // Pending item ids: letters, digits and underscores.
    {"pendiente", R"([\p{L}\p{Nd}_]+)"},
    {"n", "[0-9]+"},
    // Section keys: letters, digits and underscores.
    {"seccion", R"([\p{L}\p{Nd}_]+)"},
    {"carpeta", "audios|anuncios|efectos"},
    // Media file names: letters and digits of any script, underscores, dots and hyphens.
    {"nombre", R"([\p{L}\p{Nd}_.\-]+)"},
    {"lista", "anuncios|efectos|personas"},
    {"hex32", "[0-9a-f]{32}"},
};

struct TablaRutas::Ruta {
    std::string metodo;
    std::string patron;
    Regex regex;
    std::vector<std::string> nombres;
    Accion accion;
    Guardia guardia;
};

// Defined here because the vector of routes needs Ruta complete, and the header only declares it.
TablaRutas::TablaRutas() = default;
TablaRutas::~TablaRutas() = default;

namespace {

// The pattern as an anchored regular expression, one group per parameter.
std::string expresion(std::string_view patron, std::vector<std::string>& nombres) {
    // "/api/anuncios/{id}/aire" gives ^/api/anuncios/([\p{L}\p{Nd}_\-]+)/aire\z, with "id" added
    // to nombres.
    std::string re = "^";
    for (size_t i = 0; i < patron.size(); ++i) {
        char c = patron[i];
        if (c == '{') {
            auto cierre = patron.find('}', i);
            if (cierre == std::string_view::npos)
                throw std::invalid_argument("patrón de ruta sin cerrar: " + std::string(patron));
            std::string tipo(patron.substr(i + 1, cierre - i - 1));
            auto it = PARAMETROS_RUTA.find(tipo);
            if (it == PARAMETROS_RUTA.end())
                throw std::invalid_argument("parámetro de ruta desconocido: " + tipo);
            // The parentheses also confine alternatives such as "anuncios|efectos|personas" to
            // this parameter.
            re += "(" + it->second + ")";
            nombres.push_back(tipo);
            i = cierre;
        } else {
            if (std::string_view(R"(\^$.|?*+()[]{}-)").find(c) != std::string_view::npos)
                re += '\\';
            re += c;
        }
    }
    return re + R"(\z)";
}

}  // namespace

void TablaRutas::registrar(std::string metodo, std::string_view patron, Accion accion,
                           Guardia guardia) {
    std::vector<std::string> nombres;
    // Compiled before the lock is taken, so a bad pattern throws with the table untouched and
    // readers unhindered.
    Regex re(expresion(patron, nombres));
    std::unique_lock l(m_);
    // Only identical text counts as repeated: "/x/{n}" and "/x/{id}" can coexist, and "/x/42" goes
    // to whichever was registered first.
    for (auto& r : rutas_)
        if (r.metodo == metodo && r.patron == patron)
            throw std::logic_error("ruta repetida: " + metodo + " " + std::string(patron));
    rutas_.push_back(Ruta{std::move(metodo), std::string(patron), std::move(re), std::move(nombres),
                          std::move(accion), guardia});
}

void TablaRutas::registrar_get(std::string_view patron, Accion accion, Guardia guardia) {
    registrar("GET", patron, std::move(accion), guardia);
}
void TablaRutas::registrar_post(std::string_view patron, Accion accion, Guardia guardia) {
    registrar("POST", patron, std::move(accion), guardia);
}
void TablaRutas::registrar_delete(std::string_view patron, Accion accion, Guardia guardia) {
    registrar("DELETE", patron, std::move(accion), guardia);
}

std::optional<RutaEncontrada> TablaRutas::buscar(std::string_view metodo,
                                                 std::string_view ruta) const {
    std::shared_lock l(m_);
    for (auto& r : rutas_) {
        if (r.metodo != metodo) continue;
        auto m = r.regex.buscar(ruta);
        if (!m) continue;
        // The action is copied out, so it runs after the lock is released.
        RutaEncontrada e{r.accion, r.guardia, {}};
        // Group 0 is the whole match, hence i + 1. A kind used twice in a pattern yields two
        // entries, left to right.
        for (size_t i = 0; i < r.nombres.size(); ++i)
            e.parametros.emplace_back(r.nombres[i], m->grupo(i + 1));
        return e;
    }
    return std::nullopt;
}

void TablaRutas::aceptar_host(std::string nombre) {
    std::unique_lock l(m_);
    // Stored in lower case because host_aceptado lowers the name it is asked about before
    // comparing whole strings.
    hosts_.push_back(minusculas(nombre));
}

bool TablaRutas::host_aceptado(std::string_view nombre) const {
    std::shared_lock l(m_);
    std::string n = minusculas(nombre);
    for (auto& h : hosts_)
        if (h == n) return true;
    return false;
}

}  // namespace ondivox
