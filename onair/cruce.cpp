#include "onair/cruce.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ondivox {

// Never destroyed: detached workers and the monitor may still use it at exit.
Protegido<std::vector<long long>>& CRUCE = *new Protegido<std::vector<long long>>();

void anotar_cruce(std::optional<double> ms) {
    if (!ms || std::isnan(*ms) || *ms > 15000) return;
    long long valor = *ms < 0 ? 0 : static_cast<long long>(std::trunc(*ms));
    CRUCE.con([&](std::vector<long long>& c) {
        c.push_back(valor);
        if (c.size() > CRUCE_MAXIMO) c.erase(c.begin(), c.end() - CRUCE_MAXIMO);
    });
}

long long margen_cruce() {
    std::vector<long long> c = CRUCE.copia();
    if (c.empty()) return 0;
    std::sort(c.begin(), c.end());
    return std::min(c[c.size() / 2], 12000LL);
}

}  // namespace ondivox
