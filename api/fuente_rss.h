// The feed test of the settings page: whether an address is a news feed the engine can read,
// with its channel name and first headlines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ondivox {

struct LecturaFuente {
    std::string error;  // the message for the page when the document is no feed; "" when it is
    std::string canal;
    std::vector<std::string> titulares;
};

// Reads an RSS or Atom document. `tipo` is the reply's Content-Type, for its charset when the
// document declares none. Never throws.
LecturaFuente leer_fuente(std::string_view documento, std::string_view tipo = "");

// POST "/api/probar-rss": {ok, mensaje} and, when it works, canal, total and titulares.
// Every problem is a record with ok false, never a failure.
Json probar_rss(const std::string& url);

}  // namespace ondivox
