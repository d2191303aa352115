/*
 * Turns the times and weekday lists of stored records into numbers and back. The readers answer
 * absent for malformed input instead of throwing, and the strict and the lenient one share a
 * single range check. Reading a list entry back checks nothing, so it must only be given texts
 * that passed the strict reader or came from the formatter here.
 */
#include "schedule/horas.h"

#include "core/lectura.h"

namespace ondivox {

namespace {

bool es_cifra(char c) {
    return c >= '0' && c <= '9';
}

// Only upper limits are tested: both callers build the parts from digits, so neither can be
// negative.
std::optional<int> de_partes(int h, int m) {
    if (h > 23 || m > 59) return std::nullopt;
    return h * 3600 + m * 60;
}

}  // namespace

std::optional<int> hora_hhmm(std::string_view t) {
    if (t.size() != 5 || t[2] != ':' || !es_cifra(t[0]) || !es_cifra(t[1]) || !es_cifra(t[3]) ||
        !es_cifra(t[4]))
        return std::nullopt;
    return de_partes((t[0] - '0') * 10 + (t[1] - '0'), (t[3] - '0') * 10 + (t[4] - '0'));
}

std::optional<int> hora_de_valor(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return hora_hhmm(std::string_view(v.get_ref<const std::string&>()));
}

std::optional<int> hora_flexible(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    std::string_view t = v.get_ref<const std::string&>();
    auto dos_puntos = t.find(':');
    if (dos_puntos == std::string_view::npos) return std::nullopt;
    // One or two digits, so "7:5" gives 7 * 3600 + 5 * 60 = 25500. A second colon falls into the
    // minutes part and fails there, so "7:00:00" is absent.
    auto parte = [](std::string_view p) -> std::optional<int> {
        if (p.empty() || p.size() > 2) return std::nullopt;
        int n = 0;
        for (char c : p) {
            if (!es_cifra(c)) return std::nullopt;
            n = n * 10 + (c - '0');
        }
        return n;
    };
    auto h = parte(t.substr(0, dos_puntos));
    auto m = parte(t.substr(dos_puntos + 1));
    if (!h || !m) return std::nullopt;
    return de_partes(*h, *m);
}

int segundos_de_hora(std::string_view t) {
    // Reads by fixed position, which needs the zero padding: "07:05:30" gives 25530.
    auto dos = [&](size_t i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); };
    int s = dos(0) * 3600 + dos(3) * 60;
    if (t.size() >= 8) s += dos(6);
    return s;
}

std::string texto_de_hora(int segundos, bool con_segundos) {
    // Called for every slot and window test, thousands of times a second: no printf.
    auto dos = [](char* p, int n) {
        p[0] = static_cast<char>('0' + n / 10);
        p[1] = static_cast<char>('0' + n % 10);
    };
    char b[8] = {0, 0, ':', 0, 0, ':', 0, 0};
    dos(b, segundos / 3600);
    dos(b + 3, segundos / 60 % 60);
    if (!con_segundos) return std::string(b, 5);
    dos(b + 6, segundos % 60);
    return std::string(b, 8);
}

bool dia_permitido(const Json& dias, int dia_semana) {
    if (!verdadero(dias)) return true;
    if (!dias.is_array()) return false;
    for (const Json& d : dias) {
        // Booleans are not weekdays, though JSON readers often count true as 1.
        if (!d.is_number()) continue;
        // Compared as a double, so 2.0 matches Wednesday and 2.5 matches no day.
        double n = d.get<double>();
        if (n == dia_semana) return true;
    }
    return false;
}

}  // namespace ondivox
