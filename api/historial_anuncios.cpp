/*
 * Turns the stored on-air history into a CSV report of ad airings between two dates.
 * exportar_anuncios_csv() first has fechas_de_consulta() extract and check both dates, then reads
 * the history and passes it to csv_anuncios(), which filters the entries and writes the rows.
 * Dates stay YYYY-MM-DD text throughout, a form in which text order equals calendar order, so
 * plain string comparison does for the range. Bad dates leave as ErrorUsuario before the history
 * is read.
 */
#include "api/historial_anuncios.h"

#include <optional>
#include <string_view>
#include <vector>

#include "api/manejador.h"
#include "core/almacen.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/momento.h"
#include "core/registros.h"
#include "core/url.h"

namespace ondivox {

namespace {

// A field as RFC 4180 writes it: in quotes, with its quotes doubled, when it holds a comma, a
// quote or a line break.
std::string campo_csv(const std::string& v) {
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    // Pan, "rico" becomes "Pan, ""rico""": the inner quotes doubled, one more at each end.
    std::string r = "\"";
    for (char c : v) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

void fila(std::string& salida, const std::vector<std::string>& campos) {
    for (size_t i = 0; i < campos.size(); ++i) {
        if (i) salida += ',';
        salida += campo_csv(campos[i]);
    }
    salida += "\r\n";
}

// True for empty text as well; fecha_valida() fixes the length before calling it.
bool digitos(std::string_view t) {
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// A real calendar date written YYYY-MM-DD.
bool fecha_valida(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
    // Signs and blanks must be ruled out here, because std::stoi would accept them.
    if (!digitos(t.substr(0, 4)) || !digitos(t.substr(5, 2)) || !digitos(t.substr(8, 2)))
        return false;
    int a = std::stoi(std::string(t.substr(0, 4)));
    int m = std::stoi(std::string(t.substr(5, 2)));
    int d = std::stoi(std::string(t.substr(8, 2)));
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    int a2, m2, d2;
    // Converting to a day number and back exposes days the month lacks: 2026-02-30 returns as a
    // date in March and no longer matches.
    civil_desde_dias(dias_desde_civil(a, m, d), a2, m2, d2);
    return a2 == a && m2 == m && d2 == d;
}

std::optional<std::string> valor_consulta(const std::string& consulta, const std::string& nombre) {
    size_t i = 0;
    // The query is split at & before decoding, so an encoded %26 stays inside its value. The first
    // parameter of that name wins; one without = counts as empty, and nullopt means it is absent.
    while (i <= consulta.size()) {
        size_t fin = consulta.find('&', i);
        if (fin == std::string::npos) fin = consulta.size();
        std::string par = consulta.substr(i, fin - i);
        size_t igual = par.find('=');
        if (decodificar_url(par.substr(0, igual)) == nombre)
            return igual == std::string::npos ? "" : decodificar_url(par.substr(igual + 1));
        i = fin + 1;
    }
    return std::nullopt;
}

std::string fecha_pedida(const std::string& consulta, const std::string& nombre) {
    auto v = valor_consulta(consulta, nombre);
    if (!v || v->empty())
        throw ErrorUsuario(
            "Indica las fechas «desde» y «hasta» del informe, con la forma "
            "AAAA-MM-DD (por ejemplo 2026-03-01).");
    if (!fecha_valida(*v))
        throw ErrorUsuario("La fecha «" + nombre + "» no es válida: escríbela con la forma " +
                           "AAAA-MM-DD (por ejemplo 2026-03-01).");
    return *v;
}

}  // namespace

std::string csv_anuncios(const Json& historial, const std::string& desde,
                         const std::string& hasta) {
    std::string salida;
    // Written before anything is checked, so an empty or unusable history still gives a report
    // with its header.
    fila(salida, {"fecha", "hora", "anuncio", "modo", "resultado", "error"});
    if (!historial.is_array()) return salida;
    // Stored newest first; a report reads in the order things went on air.
    for (auto it = historial.rbegin(); it != historial.rend(); ++it) {
        const Json& e = *it;
        const Json& tipo = campo(e, "tipo");
        if (tipo != tipos::PUBLICIDAD && tipo != tipos::PUBLICIDAD_MANUAL) continue;
        std::string hora = texto_de(e, "hora");  // YYYY-MM-DD HH:MM:SS
        // From "2026-03-01 08:15:00" the date is the first 10 characters and the time the 8 from
        // position 11. Entries too short for that are skipped, which keeps substr within range.
        if (hora.size() < 19 || hora[10] != ' ') continue;
        std::string fecha = hora.substr(0, 10);
        if (fecha < desde || fecha > hasta) continue;
        fila(salida,
             {fecha, hora.substr(11, 8), texto(campo(e, "texto")), texto(campo(e, "modo")),
              verdadero(campo(e, "ok")) ? "emitido" : "no emitido", texto(campo(e, "error"))});
    }
    return salida;
}

RangoFechas fechas_de_consulta(const std::string& consulta) {
    // Braces evaluate left to right, so with both dates bad the complaint is about `desde`. Equal
    // dates pass and give a one-day report.
    RangoFechas r{fecha_pedida(consulta, "desde"), fecha_pedida(consulta, "hasta")};
    if (r.desde > r.hasta)
        throw ErrorUsuario("La fecha «desde» (" + r.desde + ") es posterior a la fecha «hasta» (" +
                           r.hasta + ").");
    return r;
}

Respuesta exportar_anuncios_csv(Manejador& m) {
    auto [desde, hasta] = fechas_de_consulta(m.consulta());
    Respuesta r;
    r.cuerpo = csv_anuncios(leer_json("historial", Json::array()), desde, hasta);
    // Set after the body, whose size in bytes Content-Length needs. The dates in the file name
    // have passed fecha_valida(), so they hold just digits and hyphens.
    r.cabeceras = {{"Content-Type", "text/csv; charset=utf-8"},
                   {"Content-Disposition",
                    "attachment; filename=\"anuncios_" + desde + "_" + hasta + ".csv\""},
                   {"Content-Length", std::to_string(r.cuerpo.size())},
                   {"Cache-Control", "no-store"}};
    return r;
}

}  // namespace ondivox
