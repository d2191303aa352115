/*
 * Remembers by raw artist and title when each song was last presented. Differently written tags
 * count as another song, and access goes through the lock of PRESENTADAS.
 */
#include "announcer/presentadas.h"

#include "core/lectura.h"
#include "core/tiempo.h"

namespace ondivox {

Protegido<std::map<std::string, double>> PRESENTADAS;

std::string _clave_cancion(const Json& x) {
    return texto(campo(x, "artista")) + "|" + texto(campo(x, "titulo"));
}

bool ya_presentada(const Json& sig) {
    const std::string k = _clave_cancion(sig);
    const double t = ahora();
    return PRESENTADAS.con([&](const std::map<std::string, double>& m) {
        auto it = m.find(k);
        return it != m.end() && t - it->second < VIGENCIA_PRESENTADA;
    });
}

void anotar_presentada(const Json& sig, bool podar) {
    const std::string k = _clave_cancion(sig);
    const double t = ahora();
    PRESENTADAS.con([&](std::map<std::string, double>& m) {
        m[k] = t;
        // With 300 songs noted, a new one makes 301 and empties the record; renewing a known song
        // does not.
        if (podar && m.size() > MAX_PRESENTADAS) m.clear();
    });
}

}  // namespace ondivox
