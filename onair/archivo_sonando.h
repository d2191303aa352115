// The text file in which a playout program other than RadioBoss writes the song on air.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace ondivox {

// The line read and its track record (artist and title from the line, the rest empty).
// Raises ErrorUsuario when no file is configured or it does not exist.
std::pair<std::string, Json> leer_archivo_sonando(const Json& c);

// The file's bytes as UTF-8 text: UTF-8 (a leading byte order mark dropped), else Windows
// code page 1252, else ISO 8859-1, which reads anything.
std::string decodificar_sonando(std::string_view bytes);
// The first line with anything but white space, trimmed; "" when there is none. Lines end at
// every Unicode line boundary (LF, CR, CR LF, VT, FF, FS, GS, RS, NEL, LS, PS).
std::string primera_linea(std::string_view texto);
// A track record from one line: "a - b" split at the first " - " in the order `formato`
// says ("titulo_artista", or anything else for artist first); no " - " is a title alone.
Json pista_de_linea(const std::string& linea, const std::string& formato);

}  // namespace ondivox
