/*
 * Converts between a count of seconds since 1970-01-01 and calendar fields, and formats the
 * result. Day numbers link the two: the time is floored to a day, the date comes from that number
 * and the clock fields from the seconds left over. No time zone is applied, so any offset must
 * already be in the count.
 */
#include "core/momento.h"

#include <cmath>
#include <cstdio>

namespace ondivox {

// Howard Hinnant's days-from-civil algorithms, valid for the whole proleptic Gregorian range.
std::int64_t dias_desde_civil(int anio, int mes, int dia) {
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before.
    std::int64_t y = anio - (mes <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first to get the floor; `yoe`
    // then stays in 0..399.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    // March is month 0 and February 11. 1 April gives (153 * 1 + 2) / 5 = 31, the days of March
    // before it.
    std::int64_t doy = (153 * (mes + (mes > 2 ? -3 : 9)) + 2) / 5 + dia - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 days make 400 years, and 719468 run from 0000-03-01 to 1970-01-01, which therefore
    // gives 0.
    return era * 146097 + doe - 719468;
}

void civil_desde_dias(std::int64_t z, int& anio, int& mes, int& dia) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365, so that the last day of a leap year doesn't
    // count as the next year.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    dia = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    mes = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    anio = static_cast<int>(y + (mes <= 2 ? 1 : 0));
}

namespace {

// Floor, not a plain cast: one second before 1970 is day -1, and the seconds of the day stay
// positive (86399).
std::int64_t dia_de(double t) { return static_cast<std::int64_t>(std::floor(t / 86400.0)); }

}  // namespace

// The fields are added up unchecked, so an excess carries over: hour 24 is midnight of the next
// day.
Momento Momento::de(int anio, int mes, int dia, int hora, int minuto, double segundo) {
    return Momento{static_cast<double>(dias_desde_civil(anio, mes, dia)) * 86400.0 + hora * 3600.0 +
                   minuto * 60.0 + segundo};
}

std::int64_t Momento::segundos() const { return static_cast<std::int64_t>(std::floor(t)); }

int Momento::anio() const {
    int a, m, d;
    civil_desde_dias(dia_de(t), a, m, d);
    return a;
}
int Momento::mes() const {
    int a, m, d;
    civil_desde_dias(dia_de(t), a, m, d);
    return m;
}
int Momento::dia() const {
    int a, m, d;
    civil_desde_dias(dia_de(t), a, m, d);
    return d;
}

double Momento::segundos_del_dia() const { return t - static_cast<double>(dia_de(t)) * 86400.0; }
int Momento::hora() const { return static_cast<int>(segundos_del_dia() / 3600.0); }
// Second 3725.9 of the day is floored to 3725, leaves 125 past the hour and gives minute 2;
// segundo() gives 5.
int Momento::minuto() const { return static_cast<int>(std::fmod(std::floor(segundos_del_dia()), 3600.0) / 60.0); }
int Momento::segundo() const { return static_cast<int>(std::fmod(std::floor(segundos_del_dia()), 60.0)); }

int Momento::dia_semana() const {
    // 1970-01-01 was a Thursday (3 when Monday is 0).
    std::int64_t d = (dia_de(t) + 3) % 7;
    // The remainder is negative before 1969-12-29: day -4 gives -1, which becomes 6, a Sunday.
    return static_cast<int>(d < 0 ? d + 7 : d);
}

Momento Momento::inicio_del_dia() const { return Momento{static_cast<double>(dia_de(t)) * 86400.0}; }

std::string Momento::formato(std::string_view p) const {
    int a, m, d;
    civil_desde_dias(dia_de(t), a, m, d);
    std::string r;
    char buf[16];
    for (size_t i = 0; i < p.size(); ++i) {
        // A lone "%" at the end is copied as it is; an unknown code such as "%x" also comes out
        // unchanged.
        if (p[i] != '%' || i + 1 == p.size()) {
            r += p[i];
            continue;
        }
        switch (p[++i]) {
            case 'Y': std::snprintf(buf, sizeof buf, "%04d", a); break;
            case 'm': std::snprintf(buf, sizeof buf, "%02d", m); break;
            case 'd': std::snprintf(buf, sizeof buf, "%02d", d); break;
            case 'H': std::snprintf(buf, sizeof buf, "%02d", hora()); break;
            case 'M': std::snprintf(buf, sizeof buf, "%02d", minuto()); break;
            case 'S': std::snprintf(buf, sizeof buf, "%02d", segundo()); break;
            case '%': std::snprintf(buf, sizeof buf, "%%"); break;
            default: std::snprintf(buf, sizeof buf, "%%%c", p[i]); break;
        }
        r += buf;
    }
    return r;
}

std::string Momento::fecha() const { return formato("%Y-%m-%d"); }
std::string Momento::hhmm() const { return formato("%H:%M"); }
std::string Momento::hhmmss() const { return formato("%H:%M:%S"); }

}  // namespace ondivox
