// Speech on Windows, from the Spanish voices that Windows carries (SAPI): espeak-ng is not
// built for Windows (README, "The local voice service"). The ids are the voices' own; "es" and
// "es-419" (the default) stand for the first voice of Spain or of Latin America, else any
// Spanish one, so that a request without a voice is spoken wherever one is installed.
#include <algorithm>
#include <string>

#include "core/errores.h"
#include "platform/voces.h"
#include "voz/habla.h"
#include "voz/voces_sistema.h"

namespace ondivox::voz {

namespace {

// Asked of SAPI, which converts each voice's own rate to it: espeak-ng's rate, so that the
// sound path after it is the Linux build's.
constexpr int FRECUENCIA = 22050;

std::vector<plataforma::VozDelSistema> voces_espanolas() {
    return solo_espanolas(plataforma::voces_del_sistema());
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
    return !voz_para(voces_espanolas(), id).empty();
}

int frecuencia_habla() {
    return FRECUENCIA;
}

std::vector<float> sintetizar(const std::string& texto, const std::string& voz_id,
                              const Entonacion& e) {
    std::string id = voz_para(voces_espanolas(), voz_id);
    if (id.empty())
        throw ErrorUsuario(
            "Este Windows no tiene ninguna voz en español instalada. Añade una en Configuración > "
            "Hora e idioma > Voz, o usa un servicio de voz remoto (ONDIVOX_SERVICIO_URL).");
    auto crudas = plataforma::hablar_con_voz_del_sistema(id, texto, locucion_de(e), FRECUENCIA);
    std::vector<float> muestras(crudas.size());
    std::transform(crudas.begin(), crudas.end(), muestras.begin(),
                   [](std::int16_t x) { return static_cast<float>(x) / 32768.0f; });
    return muestras;
}

}  // namespace ondivox::voz
