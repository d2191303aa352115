/*
 * Reads a Range header against a file size, giving the whole file, one inclusive stretch or an
 * unsatisfiable range. Unreadable forms fall back to the whole file.
 */
#include "api/rangos.h"

#include <limits>
#include <optional>
#include <string>

#include "core/texto.h"

namespace ondivox {

namespace {

// A decimal position; a huge one saturates, which still compares right against any size.
std::optional<std::uint64_t> posicion(const std::string& t) {
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    constexpr auto TOPE = std::numeric_limits<std::uint64_t>::max();
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so that the product cannot wrap; once at `TOPE` the value
        // stays there for all further digits.
        v = v > (TOPE - d) / 10 ? TOPE : v * 10 + d;
    }
    return v;
}

}  // namespace

Rango leer_rango(std::string_view cabecera, std::uint64_t tam) {
    constexpr std::string_view PREFIJO = "bytes=";
    Rango todo;
    if (cabecera.substr(0, PREFIJO.size()) != PREFIJO) return todo;
    auto resto = cabecera.substr(PREFIJO.size());
    if (resto.find(',') != std::string_view::npos) return todo;
    auto guion = resto.find('-');
    if (guion == std::string_view::npos) return todo;
    std::string a = recortar(resto.substr(0, guion));
    std::string b = recortar(resto.substr(guion + 1));

    Rango imposible{Rango::Tipo::imposible, 0, 0};
    if (a.empty()) {
        // The last n bytes.
        auto n = posicion(b);
        if (!n) return todo;
        if (*n == 0 || tam == 0) return imposible;
        // For 1000 bytes, "bytes=-200" gives 800 to 999, and "bytes=-5000" gives the whole file
        // from 0 to 999, still as a partial range.
        return {Rango::Tipo::parcial, tam > *n ? tam - *n : 0, tam - 1};
    }
    auto ini = posicion(a);
    if (!ini) return todo;
    std::uint64_t fin = tam == 0 ? 0 : tam - 1;
    if (!b.empty()) {
        auto f = posicion(b);
        // Checked before the size, so "bytes=2000-1500" is ignored rather than unsatisfiable, even
        // on a file of 1000 bytes.
        if (!f || *f < *ini) return todo;
        if (*f < fin) fin = *f;
    }
    // Positions start at 0, so `ini` equal to `tam` is already past the end. An end beyond the
    // file was cut above: "bytes=900-5000" of 1000 bytes gives 900 to 999.
    if (*ini >= tam) return imposible;
    return {Rango::Tipo::parcial, *ini, fin};
}

}  // namespace ondivox
