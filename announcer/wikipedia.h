// One sentence about a musician from the Spanish-language Wikipedia: only from a page whose
// title is the artist's name and whose summary speaks of music.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ondivox {

// The titles of a search reply whose key (parenthesised parts aside) is `k`, in order.
std::vector<std::string> _titulos_wiki(const Json& respuesta, std::string_view k);
// The first sentence of a page summary (at most 260 characters) when it is a standard page
// about a musician; else "".
std::string _frase_wiki(const Json& resumen);
// The summary's address part of a title: blanks as "_", percent-encoded in UTF-8.
std::string ruta_resumen_wiki(std::string_view titulo);

// A sentence about the musician `n`, or "" (also on any failure).
std::string _wiki_artista(std::string_view n);

}  // namespace ondivox
