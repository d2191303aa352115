// When a record that owns a schedule (an ad, a programmed section) is due: its step, its
// list of times of the day and its next slot.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/momento.h"

namespace ondivox {

// Ascending times of a day. Interval lists are shared through a cache, so nobody may change
// one: they are handed out as const.
using ListaHoras = std::shared_ptr<const std::vector<std::string>>;

// Step of a schedule record in seconds, at least 30: cada_seg when it is not 0, else cada
// minutes (30 by default); 1800 when a value is not a number.
long long segundos_intervalo(const Json& horario);

// The time list of a record's `horario`: interval form ("HH:MM", or "HH:MM:SS" when the step
// is not whole minutes) or list form (valid "HH:MM" entries, without duplicates, sorted).
ListaHoras horarios_del_dia(const Json& registro);

// The first slot strictly after the second of `desde`, on an allowed day within today and
// the seven days after it; absent for an inactive record or one without times.
std::optional<Momento> proxima(const Json& registro, const Momento& desde);
std::optional<Momento> proxima(const Json& registro);  // from now
// The same with the record's time list already taken, for callers that ask many times.
std::optional<Momento> proxima(const Json& registro, const ListaHoras& horas, const Momento& desde);

// Entries of the interval cache (for tests and diagnostics).
size_t entradas_cache_horarios();

}  // namespace ondivox
