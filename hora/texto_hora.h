// The time in Spanish words, in the 24-hour form, usually wrapped in one of fourteen station
// phrasings so that listeners do not hear the same sentence again and again.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/momento.h"
#include "core/protegido.h"

namespace ondivox {

// Number words 0..29. Hour 1, hour 21, minute 1 and minute 21 have words of their own.
extern const std::array<std::string, 30> UNIDADES;
// Tens words by tens digit, 3..5.
extern const std::map<int, std::string> DECENAS;

// Positions of the phrasings chosen most recently, oldest first, at most 12; the last six
// cannot be chosen again.
extern Protegido<std::vector<int>> HORA_USADAS;

// The words for minute `m`, 1..59.
std::string minutos_palabras(int m);

// "Son las ocho horas quince minutos", "Es la una hora en punto"...
std::string frase_base(int hh, int mm);

// The sentence to speak for the hour and minute of `dt` (seconds are not said). Without a
// station name: the base sentence and a full stop. With one: three fixed forms, or with
// `variar` the fourteen phrasings of `frase_hora`. `conf` is the caller's settings record.
std::string texto_hora(const Momento& dt, const std::string& emisora, bool variar,
                       const Json& conf);

// One phrasing around a base sentence, never one of the last six chosen; greeting and day
// part follow the station hour at the moment of writing, the city comes from `conf`.
std::string frase_hora(const std::string& base, const std::string& emisora, const Json& conf);

}  // namespace ondivox
