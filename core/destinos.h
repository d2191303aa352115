// Addresses of the outside services: compiled-in defaults, each overridable at run time by
// an environment variable so that tests and a local voice service can be used.
#pragma once

#include <string>
#include <vector>

namespace ondivox::destinos {

// The station's own voice service, ondivox-voz, on this PC: the default service address.
inline constexpr const char* SERVICIO_LOCAL = "http://127.0.0.1:8740";

std::string servicio();         // ONDIVOX_SERVICIO_URL
std::string actualizacion();    // ONDIVOX_ACTUALIZACION_URL
std::vector<std::string> dominios_actualizacion();  // ONDIVOX_ACTUALIZACION_DOMINIOS
std::string geocodificacion();  // ONDIVOX_GEOCODIFICACION_URL
std::string musicbrainz();      // ONDIVOX_MUSICBRAINZ_URL
std::string wikipedia();        // ONDIVOX_WIKIPEDIA_URL
std::string deezer();           // ONDIVOX_DEEZER_URL
std::string itunes();           // ONDIVOX_ITUNES_URL
std::string noticias();         // ONDIVOX_NOTICIAS_URL

}  // namespace ondivox::destinos
