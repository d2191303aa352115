// Small corrections applied to every written text before it is voiced: greetings and
// day-part words fitted to the hour, an unfinished last sentence cut, repeated sentences and
// openings dropped, star signs kept out of sections that are not the horoscope.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/texto.h"

namespace ondivox {

// The day parts, in the order of the day.
extern const std::array<std::string, 4> MOMENTOS;
// The greeting for each day part (SALUDOS names the greetings counter).
extern const std::map<std::string, std::string> SALUDOS_POR_MOMENTO;

// "madrugada" for hours 0..4, "mañana" 5..11, "tarde" 12..18, "noche" 19..23.
std::string franja_de(int hh);

// The text with its greetings and day-part words fitted to hour `hh` (the station hour now
// when absent).
std::string corregir_momento(std::string_view texto, std::optional<int> hh = std::nullopt);

// The text cut back to its last complete sentence, when that keeps more than half of it.
std::string _cerrar_frase(std::string_view t);

// Sentences that speak of star signs.
extern const Regex RE_SIGNO;

// The text without repeated sentences, repeated openings and, unless `seg` is
// "horoscopo", sentences about star signs.
std::string _limpiar_salida(std::string_view seg, std::string_view t);

}  // namespace ondivox
