#include "voz/voces_sistema.h"

#include <algorithm>
#include <cmath>

namespace ondivox::voz {

namespace {
constexpr unsigned ESPANOL = 0x0a;  // the primary language (low ten bits) of Spanish LANGIDs
}

std::vector<plataforma::VozDelSistema> solo_espanolas(
    std::vector<plataforma::VozDelSistema> voces) {
    std::erase_if(voces, [](auto& v) { return (v.idioma & 0x3ff) != ESPANOL; });
    return voces;
}

std::string idioma_de(unsigned langid) {
    // Spain: traditional and international sort. Every other country is Latin America's.
    return langid == 0x040a || langid == 0x0c0a ? "es" : "es-419";
}

std::string voz_para(const std::vector<plataforma::VozDelSistema>& voces, const std::string& id) {
    for (auto& v : voces)
        if (v.id == id) return v.id;
    if (id != "es" && id != "es-419") return "";
    for (auto& v : voces)
        if (idioma_de(v.idioma) == id) return v.id;
    return voces.empty() ? "" : voces.front().id;
}

plataforma::Locucion locucion_de(const Entonacion& e) {
    // espeak-ng's rate in words a minute against its normal 160 (each of SAPI's steps
    // multiplies the speed by the tenth root of 3), its pitch of 0-100 around 50 in steps of
    // three, so that every hint still sounds apart. SAPI has neither a pitch range nor a gap
    // between words.
    plataforma::Locucion l;
    l.velocidad = std::clamp(
        static_cast<int>(std::lround(10 * std::log(e.velocidad / 160.0) / std::log(3.0))), -10, 10);
    l.tono = std::clamp(static_cast<int>(std::lround((e.tono - 50) / 3.0)), -10, 10);
    return l;
}

}  // namespace ondivox::voz
