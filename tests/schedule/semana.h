// Moments of one fixed week for the schedule tables: Monday 2 June 2025 is day 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/momento.h"

namespace ondivox::pruebas {

inline const Momento LUNES = Momento::de(2025, 6, 2);

// Day `dia` of the week (0 Monday; 7 is the next Monday) at "HH:MM", "HH:MM:SS" or
// "HH:MM:SS.f".
inline Momento en(int dia, std::string_view hora) {
    int h = std::stoi(std::string(hora.substr(0, 2)));
    int m = std::stoi(std::string(hora.substr(3, 2)));
    double s = hora.size() > 5 ? std::stod(std::string(hora.substr(6))) : 0;
    return LUNES.mas_dias(dia).mas(h * 3600.0 + m * 60.0 + s);
}

// "d HH:MM:SS" with d the day of the week above, or "nada"; fractions show as "+f".
inline std::string dicho(const std::optional<Momento>& m) {
    if (!m) return "nada";
    Momento dia = m->inicio_del_dia();
    std::string t =
        std::to_string(static_cast<long long>((dia.t - LUNES.t) / 86400)) + " " + m->hhmmss();
    if (m->t != static_cast<double>(m->segundos())) t += "+f";
    return t;
}

}  // namespace ondivox::pruebas
