/*
 * Turns loosely typed JSON values into booleans, numbers and texts without raising on a wrong
 * type: the numeric readers answer with an absent value, the text readers with a text. Each reader
 * tests the type first and converts only what fits, so callers decide what a missing or unreadable
 * value means.
 */
#include "core/lectura.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/texto.h"

namespace ondivox {

// The result refers into `registro`, or to a shared null that lives as long as the program; it
// must not be kept after the record is changed or destroyed.
const Json& campo(const Json& registro, std::string_view clave) {
    static const Json nulo;
    if (!registro.is_object()) return nulo;
    auto it = registro.find(clave);
    return it == registro.end() ? nulo : *it;
}

bool tiene(const Json& registro, std::string_view clave) {
    return registro.is_object() && registro.contains(clave);
}

bool verdadero(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return v.get<bool>();
        case Json::value_t::number_integer:
            return v.get<long long>() != 0;
        case Json::value_t::number_unsigned:
            return v.get<unsigned long long>() != 0;
        case Json::value_t::number_float:
            return v.get<double>() != 0.0;
        case Json::value_t::string:
            return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !v.empty();
        default:
            return true;
    }
}

std::optional<long long> entero(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    // nlohmann counts unsigned values as integers too, so they are excluded here and get their own
    // range check below.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<long long>();
    if (v.is_number_unsigned()) {
        auto u = v.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return std::nullopt;
        return static_cast<long long>(u);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // The bound lies just under 2^63 (about 9.22e18): casting a larger double, or NaN, to long
        // long is undefined.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
        return static_cast<long long>(std::trunc(d));
    }
    if (v.is_string()) {
        std::string t = recortar(v.get_ref<const std::string&>());
        size_t i = 0;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (i == t.size()) return std::nullopt;
        // strtoll would stop quietly at the first other character, so "40.9" would read as 40; as
        // a text it is absent, while the number 40.9 gives 40.
        for (size_t j = i; j < t.size(); ++j)
            if (t[j] < '0' || t[j] > '9') return std::nullopt;
        // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
        // number.
        errno = 0;
        long long r = std::strtoll(t.c_str(), nullptr, 10);
        if (errno == ERANGE) return std::nullopt;
        return r;
    }
    return std::nullopt;
}

std::optional<double> numero(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    // A value made in the engine can hold an infinity or NaN; no level, time or count can.
    if (v.is_number()) {
        double d = v.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        return d;
    }
    if (v.is_string()) {
        std::string t = recortar(v.get_ref<const std::string&>());
        if (t.empty()) return std::nullopt;
        // strtod also takes hexadecimal forms, "inf" and "nan": a decimal number has only
        // digits, a sign, a point and an exponent.
        if (t.find_first_not_of("0123456789+-.eE") != std::string::npos) return std::nullopt;
        char* fin = nullptr;
        errno = 0;
        double d = std::strtod(t.c_str(), &fin);
        // The character filter still lets through "1e" or "1-2"; there strtod stops early and
        // `fin` falls short of the end.
        if (fin != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(d))
            return std::nullopt;
        return d;
    }
    return std::nullopt;
}

std::string texto(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return texto_json(v);
}

std::string texto_de(const Json& registro, std::string_view clave, std::string_view defecto) {
    const Json& v = campo(registro, clave);
    // Unlike texto(), a number is not converted: a member holding 5 gives `defecto`.
    return v.is_string() ? v.get<std::string>() : std::string(defecto);
}

}  // namespace ondivox
