// Song tags as radio PCs hold them: cleaned of video and download notes, years and "by"
// tails; placeholder artists and titles told apart; names reduced to one comparable key.
#pragma once

#include <string>
#include <string_view>

namespace ondivox {

// The tag without bracketed notes, "- by ..." tails, video and premiere words and, for an
// artist (`es_artista`), a leading "Mix" and a trailing year. A null tag is the empty text
// (callers read the value with texto()).
std::string _limpiar_etiqueta(std::string_view x, bool es_artista = false);

// Whether the artist or title is a placeholder ("Unknown", "Various Artists", "Track 05");
// false for empty text.
bool _basura_art(std::string_view x);
bool _basura_tit(std::string_view x);

// The artist key: lower-case ASCII letters and digits only, accents dropped, parenthesised
// and bracketed parts and everything from "feat"/"ft" on removed. A name written only in
// another script has an empty key.
std::string _norm_art(std::string_view x);

}  // namespace ondivox
