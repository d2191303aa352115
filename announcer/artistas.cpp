/*
 * Looks an artist up in memory, then in artistas.json, then on the network, and stops at the first
 * place that knows the key. What disk or network gives is copied into memory, so later calls end
 * at the first step. An empty record is kept as {} on disk and as an absent value in memory, and
 * both reach the caller as null.
 */
#include "announcer/artistas.h"

#include <exception>

#include "announcer/cache_disco.h"
#include "announcer/etiquetas.h"
#include "announcer/musicbrainz.h"
#include "announcer/wikipedia.h"
#include "core/texto.h"

namespace ondivox {

std::map<std::string, std::optional<Json>> _ART_MEM;
std::mutex _ART_LOCK;

namespace {

const char* const ARCHIVO = "artistas.json";

std::optional<Json> de_registro(const Json& d) {
    if (d.empty()) return std::nullopt;
    return d;
}

Json a_valor(const std::optional<Json>& d) {
    return d ? *d : Json(nullptr);
}

}  // namespace

Json datos_artista(std::string_view nombre) {
    static const Regex espacios(R"(\s+)");
    std::string n = recortar(espacios.reemplazar(nombre, " "));
    std::string k = _norm_art(n);
    if (k.size() < 2 || _basura_art(n)) return nullptr;

    {
        // The lock is let go before the network request, which may take seconds. Two calls for the
        // same new artist can therefore both ask, and the later result replaces the earlier.
        std::lock_guard l(_ART_LOCK);
        if (auto it = _ART_MEM.find(k); it != _ART_MEM.end()) return a_valor(it->second);
    }
    if (Json guardado = leer_cache(ARCHIVO); guardado.contains(k) && guardado[k].is_object()) {
        auto d = de_registro(guardado[k]);
        std::lock_guard l(_ART_LOCK);
        _ART_MEM[k] = d;
        return a_valor(d);
    }

    auto mb = buscar_en_musicbrainz(n, k);
    if (!mb) return nullptr;
    Json d = std::move(*mb);
    if (std::string wiki = _wiki_artista(n); !wiki.empty()) d["wiki"] = wiki;

    std::lock_guard l(_ART_LOCK);
    try {
        guardar_en_cache(ARCHIVO, k, d);
    } catch (const std::exception&) {
        // The memory cache still spares this engine the lookup; the file is written again
        // with the next artist.
    }
    _ART_MEM[k] = de_registro(d);
    return a_valor(_ART_MEM[k]);
}

void _olvidar_artistas() {
    std::lock_guard l(_ART_LOCK);
    _ART_MEM.clear();
}

}  // namespace ondivox
