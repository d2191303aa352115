// Speech on Windows, from the Spanish voices that Windows carries (SAPI): espeak-ng is not
// built for Windows (README, "The Windows program"). The ids are the voices' own; "es" and
// "es-419" (the default) stand for the first voice of Spain or of Latin America, else any
// Spanish one, so that a request without a voice is spoken wherever one is installed.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/errores.h"
#include "platform/voces.h"
#include "voz/habla.h"

namespace ondivox::voz {

namespace {

// Windows asks it of SAPI, which converts each voice's own rate to it: espeak-ng's rate, so
// that the sound path after it is the one of the Linux build.
constexpr int FRECUENCIA = 22050;

constexpr unsigned ESPANOL = 0x0a;  // the primary language of every Spanish LANGID

std::string idioma_de(unsigned langid) {
    // Spain: traditional and international sort. Every other country is Latin America's.
    return langid == 0x040a || langid == 0x0c0a ? "es" : "es-419";
}

std::vector<plataforma::VozDelSistema> voces_espanolas() {
    auto voces = plataforma::voces_del_sistema();
    std::erase_if(voces, [](auto& v) { return (v.idioma & 0x3ff) != ESPANOL; });
    return voces;
}

// The voice that speaks for `id`, or "" when there is none.
std::string elegida(const std::string& id) {
    auto voces = voces_espanolas();
    for (auto& v : voces)
        if (v.id == id) return v.id;
    if (id != "es" && id != "es-419") return "";
    for (auto& v : voces)
        if (idioma_de(v.idioma) == id) return v.id;
    return voces.empty() ? "" : voces.front().id;
}

}  // namespace

Json lista_voces() {
    Json lista = Json::array();
    for (auto& v : voces_espanolas())
        lista.push_back(Json{{"id", v.id},
                             {"nombre", v.nombre},
                             {"genero", v.genero},
                             {"idioma", idioma_de(v.idioma)}});
    return lista;
}

bool voz_conocida(const std::string& id) {
    return !elegida(id).empty();
}

int frecuencia_habla() {
    return FRECUENCIA;
}

std::vector<float> sintetizar(const std::string& texto, const std::string& voz_id,
                              const Entonacion& e) {
    std::string id = elegida(voz_id);
    if (id.empty())
        throw ErrorUsuario(
            "Este Windows no tiene ninguna voz en español instalada. Añade una en Configuración > "
            "Hora e idioma > Voz, o usa un servicio de voz remoto (ONDIVOX_SERVICIO_URL).");
    // espeak-ng's scales to SAPI's: its rate in words a minute against its normal 160 (each of
    // SAPI's steps multiplies the speed by the tenth root of 3), its pitch of 0-100 around 50
    // in steps of three, so that every hint still sounds apart. SAPI has neither a pitch range
    // nor a gap between words.
    plataforma::Locucion l;
    l.velocidad = static_cast<int>(std::lround(10 * std::log(e.velocidad / 160.0) / std::log(3.0)));
    l.tono = static_cast<int>(std::lround((e.tono - 50) / 3.0));
    auto crudas = plataforma::hablar_con_voz_del_sistema(id, texto, l, FRECUENCIA);
    std::vector<float> muestras(crudas.size());
    std::transform(crudas.begin(), crudas.end(), muestras.begin(),
                   [](std::int16_t x) { return static_cast<float>(x) / 32768.0f; });
    return muestras;
}

}  // namespace ondivox::voz
