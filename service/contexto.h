// The station context of every request to the service's writer (/api/redactar): city,
// country, news feeds, the speaking persona, the station time and the texts said lately,
// with the caller's own fields over them.
#pragma once

#include <string>

#include "core/json.h"

namespace ondivox {

// The writing context. `conf`: the caller's settings record; `extra`: the caller's fields
// (`tipo`, `instrucciones`, `artista`, ...), each replacing a field of the same name;
// `persona`: the speaking persona's record ({} without one); `turno`: the record of the shift
// on air now (null without one), whose news searches and programme topic are added. For
// "presentar", "cancion" and "identificacion" the instructions also get the time rule and the
// variety note.
Json datos_ia(const Json& conf, const Json& extra = Json::object(),
              const Json& persona = Json::object(), const Json& turno = nullptr);

// The feeds of a shift's `feeds` list: feed addresses as they are, search words as
// news-search addresses for the country `pais`; blanks dropped, at most 5.
Json _feeds_turno(const Json& lista, const std::string& pais);

}  // namespace ondivox
