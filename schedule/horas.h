// Times of day and weekday lists as the stored records write them. Times are zero-padded
// "HH:MM" or "HH:MM:SS" texts, so text order is time order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ondivox {

// Seconds since midnight of an "HH:MM" text: exactly two digits, a colon and two digits,
// and a real time of day (00:00 to 23:59). Absent for anything else, 24:00 and 12:75 too.
std::optional<int> hora_hhmm(std::string_view t);
std::optional<int> hora_de_valor(const Json& v);  // a text value; absent otherwise

// The same with one or two digits per part ("7:00", "7:5"), as interval bounds are typed.
std::optional<int> hora_flexible(const Json& v);

// Seconds since midnight of a time-list entry, "HH:MM" or "HH:MM:SS" (lists only hold
// texts that were checked or generated).
int segundos_de_hora(std::string_view t);

// "HH:MM", or "HH:MM:SS" when `con_segundos`, of a second of the day (0 to 86399).
std::string texto_de_hora(int segundos, bool con_segundos);

// Whether a weekday (0 Monday .. 6 Sunday) is allowed by a `dias` value: an empty or absent
// value allows every day; a list allows the weekday numbers it holds; anything else, none.
bool dia_permitido(const Json& dias, int dia_semana);

}  // namespace ondivox
