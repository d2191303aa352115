// Station time: a plain local date and time, without zone. Arithmetic on it is plain
// arithmetic on the wall clock (daylight-saving changes are not taken into account).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace ondivox {

struct Momento {
    // Seconds since 1970-01-01 00:00:00 of the same wall clock, with fractions.
    double t = 0;

    static Momento de(int anio, int mes, int dia, int hora = 0, int minuto = 0, double segundo = 0);

    std::int64_t segundos() const;  // whole seconds, rounded down
    int anio() const;
    int mes() const;  // 1..12
    int dia() const;  // 1..31
    int hora() const;
    int minuto() const;
    int segundo() const;
    int dia_semana() const;  // 0 Monday .. 6 Sunday
    double segundos_del_dia() const;  // since midnight, with fractions

    Momento inicio_del_dia() const;
    Momento mas(double segundos) const { return Momento{t + segundos}; }
    Momento mas_dias(int dias) const { return Momento{t + 86400.0 * dias}; }

    std::string fecha() const;   // YYYY-MM-DD
    std::string hhmm() const;    // HH:MM
    std::string hhmmss() const;  // HH:MM:SS
    // %Y %m %d %H %M %S and %% ; everything else is copied.
    std::string formato(std::string_view patron) const;

    auto operator<=>(const Momento&) const = default;
};

// Days since 1970-01-01 of a civil date, and back.
std::int64_t dias_desde_civil(int anio, int mes, int dia);
void civil_desde_dias(std::int64_t dias, int& anio, int& mes, int& dia);

}  // namespace ondivox
