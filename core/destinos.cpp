/*
 * Works out where each outside service is reached, at the moment of asking: an environment
 * variable wins over the compiled-in default. Nothing is kept between calls, so a changed variable
 * counts on the next one. Single addresses share one helper; the list of update domains is split
 * and normalised on its own.
 */
#include "core/destinos.h"

#include "core/texto.h"
#include "platform/sistema.h"

namespace ondivox::destinos {

namespace {

// A base URL without its final slashes, so callers append "/path".
std::string base(const char* variable, const char* defecto) {
    auto v = plataforma::variable(variable);
    std::string r = v && !recortar(*v).empty() ? recortar(*v) : defecto;
    while (!r.empty() && r.back() == '/') r.pop_back();
    return r;
}

}  // namespace

std::string servicio() { return base("ONDIVOX_SERVICIO_URL", SERVICIO_LOCAL); }
std::string actualizacion() {
    return base("ONDIVOX_ACTUALIZACION_URL", "https://servicio.ondivox.app/api/actualizacion");
}
std::vector<std::string> dominios_actualizacion() {
    auto v = plataforma::variable("ONDIVOX_ACTUALIZACION_DOMINIOS");
    std::string lista = v ? *v : "ondivox.app";
    std::vector<std::string> r;
    // " Ondivox.app,,b.org" gives "ondivox.app" and "b.org"; a variable of commas alone gives an
    // empty list, not the default.
    for (auto& d : Regex(",").dividir(lista))
        if (auto t = minusculas(recortar(d)); !t.empty()) r.push_back(t);
    return r;
}
std::string geocodificacion() {
    return base("ONDIVOX_GEOCODIFICACION_URL", "https://geocoding-api.open-meteo.com");
}
std::string musicbrainz() { return base("ONDIVOX_MUSICBRAINZ_URL", "https://musicbrainz.org"); }
std::string wikipedia() { return base("ONDIVOX_WIKIPEDIA_URL", "https://es.wikipedia.org"); }
std::string deezer() { return base("ONDIVOX_DEEZER_URL", "https://api.deezer.com"); }
std::string itunes() { return base("ONDIVOX_ITUNES_URL", "https://itunes.apple.com"); }
std::string noticias() { return base("ONDIVOX_NOTICIAS_URL", "https://news.google.com"); }

}  // namespace ondivox::destinos
