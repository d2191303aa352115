// The cover image of the song on air, found in public music catalogues (iTunes, then
// Deezer) in the background, so that the status poll never waits for the network.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace ondivox {

// An artist or title as a search word: bracketed parts, "feat." and what follows it,
// "remaster(ed)", "en vivo", "live" and "official..." removed; white space made single.
std::string limpiar_para_portada(std::string_view t);
// Whether a catalogue's artist name belongs to the cleaned artist we look for: one of its
// first two words longer than 2 characters occurs in it. An empty artist lets all pass.
bool pasa_artista(const std::string& artista_limpio, const std::string& nombre);

// The cover address in a catalogue's search reply; "" when none passes or the reply is no
// search result. Never throws.
std::string portada_de_itunes(std::string_view cuerpo, const std::string& artista_limpio);
std::string portada_de_deezer(std::string_view cuerpo, const std::string& artista_limpio);

// The cover address of the current song, or null while a search runs or after one found
// nothing in the last 1800 s; starts the search when needed.
Json portada_actual();
// Searches the catalogues for song key `k` and stores what it found (possibly nothing).
void _buscar_portada(const std::string& k, const std::string& art, const std::string& tit);
// Forgets every cover; and how many searches are running (tests).
void olvidar_portadas();
int busquedas_de_portada();

}  // namespace ondivox
