/*
 * Speaks through espeak-ng, which keeps one global state for the process. Public calls that touch
 * the library take the same lock and start it on first use; the synthesis then sets voice and
 * delivery, and a callback gathers the samples into the caller's vector. The voice list is built
 * from two constant tables and needs neither the lock nor the library.
 */
#include "voz/habla.h"

#include <espeak-ng/speak_lib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "core/rutas.h"
#include "core/texto.h"
#include "platform/sistema.h"

namespace ondivox::voz {

namespace fs = std::filesystem;

namespace {

struct Variante {
    const char* clave;
    const char* genero;
};
// espeak-ng's variants that sound like a person rather than an effect.
constexpr Variante VARIANTES[] = {{"m1", "hombre"}, {"m2", "hombre"}, {"m3", "hombre"},
                                  {"f1", "mujer"},  {"f2", "mujer"},  {"f3", "mujer"},
                                  {"f4", "mujer"}};

struct Idioma {
    const char* id;
    const char* nombre;
};
constexpr Idioma IDIOMAS[] = {{"es-419", "Español latinoamericano"}, {"es", "Español de España"}};

std::mutex ESPEAK;  // espeak-ng's state is global: one synthesis at a time
// Also the mark that the library has started: 0 until then. Read and written with ESPEAK held.
int FRECUENCIA = 0;

// Where espeak-ng-data lies: beside the program when shipped with it, else the system's.
std::string ruta_datos() {
    fs::path junto = plataforma::ruta_ejecutable().parent_path();
    std::error_code ec;
    if (fs::is_directory(junto / "espeak-ng-data", ec)) return texto_de_ruta(junto);
    return "";
}

// The caller must hold ESPEAK. A failed start leaves FRECUENCIA at 0, so the next call tries
// again.
void iniciar() {
    if (FRECUENCIA > 0) return;
    std::string datos = ruta_datos();
    // Without the DONT_EXIT option the library would end the whole process when its data is
    // missing, instead of returning an error.
    int f = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, datos.empty() ? nullptr : datos.c_str(),
                              espeakINITIALIZE_DONT_EXIT);
    if (f <= 0) throw std::runtime_error("no se pudo iniciar espeak-ng");
    FRECUENCIA = f;
}

// Called by espeak-ng for each block; the last call carries null samples. Dividing by 32768 maps
// -32768 to -1.0 and 32767 to just under 1. Returning 0 lets the synthesis go on.
int recibir(short* muestras, int n, espeak_EVENT* eventos) {
    if (muestras && n > 0 && eventos) {
        auto* destino = static_cast<std::vector<float>*>(eventos->user_data);
        for (int i = 0; i < n; ++i) destino->push_back(static_cast<float>(muestras[i]) / 32768.0f);
    }
    return 0;
}

}  // namespace

Json lista_voces() {
    Json lista = Json::array();
    for (auto& idioma : IDIOMAS) {
        lista.push_back(Json{{"id", idioma.id},
                             {"nombre", idioma.nombre},
                             {"genero", "hombre"},
                             {"idioma", idioma.id}});
        for (auto& v : VARIANTES) {
            // Skips the letter of the key: "f2" gives "2", so "es+f2" is named "Español de España,
            // voz femenina 2".
            std::string n(v.clave + 1);
            lista.push_back(Json{
                {"id", std::string(idioma.id) + "+" + v.clave},
                {"nombre", std::string(idioma.nombre) + ", voz " +
                               (v.genero == std::string("mujer") ? "femenina " : "masculina ") + n},
                {"genero", v.genero},
                {"idioma", idioma.id}});
        }
    }
    return lista;
}

bool voz_conocida(const std::string& id) {
    for (auto& v : lista_voces())
        if (v["id"] == id) return true;
    return false;
}

int frecuencia_habla() {
    std::lock_guard l(ESPEAK);
    iniciar();
    return FRECUENCIA;
}

std::vector<float> sintetizar(const std::string& texto, const std::string& voz_id,
                              const Entonacion& e) {
    std::vector<float> muestras;
    std::lock_guard l(ESPEAK);
    iniciar();
    espeak_SetSynthCallback(recibir);
    if (espeak_SetVoiceByName(voz_id.c_str()) != EE_OK)
        throw std::runtime_error("espeak-ng no tiene la voz " + voz_id);
    // All parameters are set on each call, since the library would otherwise keep those of the
    // previous text.
    espeak_SetParameter(espeakRATE, e.velocidad, 0);
    espeak_SetParameter(espeakPITCH, e.tono, 0);
    espeak_SetParameter(espeakRANGE, e.rango, 0);
    espeak_SetParameter(espeakWORDGAP, e.pausa, 0);
    espeak_SetParameter(espeakVOLUME, 100, 0);
    // The size counts the closing zero byte. The vector's address comes back to the callback as
    // user_data.
    auto r = espeak_Synth(texto.c_str(), texto.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                          nullptr, &muestras);
    if (r != EE_OK || espeak_Synchronize() != EE_OK)
        throw std::runtime_error("espeak-ng no pudo hablar");
    return muestras;
}

}  // namespace ondivox::voz
