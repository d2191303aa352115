// Version order, shared by the update check and by the program's patched start (which links
// nothing of the engine, so this stays in the header).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ondivox {

// The pieces of a version text split at every "."; a text with a piece that is not a whole
// number (decimal digits only) counts as the version 0.
inline std::vector<unsigned long long> _num_ver(std::string_view v) {
    std::vector<unsigned long long> r;
    size_t i = 0;
    for (;;) {
        size_t punto = v.find('.', i);
        std::string_view pieza =
            v.substr(i, punto == std::string_view::npos ? v.size() - i : punto - i);
        // More than 18 digits would overflow; no real version has them.
        if (pieza.empty() || pieza.size() > 18) return {0};
        unsigned long long n = 0;
        for (char c : pieza) {
            if (c < '0' || c > '9') return {0};
            n = n * 10 + static_cast<unsigned long long>(c - '0');
        }
        r.push_back(n);
        if (punto == std::string_view::npos) return r;
        i = punto + 1;
    }
}

// Piece by piece from the left; a prefix of the other is the lower (6.6 < 6.6.1, 6.9 < 6.10).
inline bool version_mayor(std::string_view a, std::string_view b) {
    return _num_ver(a) > _num_ver(b);
}

}  // namespace ondivox
