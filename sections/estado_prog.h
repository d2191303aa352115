// The programmed sections' shared state, in memory for the life of the process.
#pragma once

#include <map>
#include <set>
#include <string>

#include "core/momento.h"
#include "core/protegido.h"

namespace ondivox {

struct EstadoProg {
    // Last slot the section scheduler took, per section key.
    std::map<std::string, Momento> ultima;
    // Sections being prepared or handed to the air right now, once per claim: a route's and
    // a worker's may overlap, and the first to end must not free the other's.
    std::multiset<std::string> trabajando;
    // Section workers alive: waiting for PROG_LOCK or holding it.
    long long cola = 0;
    // Sections that have a live worker.
    std::set<std::string> en_cola;
    // Rotation positions ("avisos", "horoscopo"); an entry starts at 0 on first use.
    std::map<std::string, long long> rot;
};

// Ends one claim of `seg`.
void soltar(EstadoProg& p, const std::string& seg);

// Its own mutex guards every field; it is held only for short reads and changes, never
// across preparation, airing or a wait.
extern Protegido<EstadoProg> PROG;

}  // namespace ondivox
