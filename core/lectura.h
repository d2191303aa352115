// How the engine reads loosely typed values from settings, lists and request bodies.
// Every subsystem reads through these, so that "40", 40 and 40.9 mean the same everywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ondivox {

// The member `clave` of a record, or null when the value is not a record or lacks it.
const Json& campo(const Json& registro, std::string_view clave);
// Whether a record holds the member (null counts as present).
bool tiene(const Json& registro, std::string_view clave);

// Truthiness: null, false, 0, 0.0, "", [] and {} are false; everything else is true.
bool verdadero(const Json& v);

// A whole number: integers as they are, other numbers cut toward zero, true/false as 1/0,
// texts that are a decimal whole number (blanks around and a sign allowed). Absent otherwise.
std::optional<long long> entero(const Json& v);
// A finite number: numbers as they are, true/false as 1/0, texts that are a decimal number
// (no hexadecimal, infinity or NaN forms).
std::optional<double> numero(const Json& v);

// The text of a value: a text as it is, null as "", anything else as its JSON text.
std::string texto(const Json& v);
// A text member, or `defecto` when absent, null or not a text.
std::string texto_de(const Json& registro, std::string_view clave, std::string_view defecto = "");

}  // namespace ondivox
