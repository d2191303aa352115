/*
 * Defines PROG and ends claims singly: erasing by key would drop all.
 */
#include "sections/estado_prog.h"

namespace ondivox {

void soltar(EstadoProg& p, const std::string& seg) {
    if (auto it = p.trabajando.find(seg); it != p.trabajando.end()) p.trabajando.erase(it);
}

Protegido<EstadoProg> PROG;

}  // namespace ondivox
