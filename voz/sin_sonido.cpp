// Speech and sound where the build found no espeak-ng, LAME, libebur128 or libsamplerate (the
// Windows build, whose library set does not carry them yet): every route answers, and the ones
// that need a voice say plainly that this installation has none.
#include <limits>
#include <string>

#include "core/errores.h"
#include "voz/habla.h"
#include "voz/sonido.h"

namespace ondivox::voz {

namespace {

[[noreturn]] void no_disponible() {
    throw ErrorUsuario(
        "La voz local no está disponible en esta instalación: se compiló sin espeak-ng, LAME, "
        "libebur128 ni libsamplerate. Usa un servicio de voz remoto (ONDIVOX_SERVICIO_URL).");
}

}  // namespace

bool sonido_disponible() {
    return false;
}

// An empty list: "not loaded", as the page understands it.
Json lista_voces() {
    return Json::array();
}
bool voz_conocida(const std::string&) {
    return false;
}
int frecuencia_habla() {
    return 0;
}
std::vector<float> sintetizar(const std::string&, const std::string&, const Entonacion&) {
    no_disponible();
}

std::vector<float> remuestrear(const std::vector<float>&, int, int) {
    no_disponible();
}
std::vector<float> compactar(const std::vector<float>&, int) {
    no_disponible();
}
Medida medir(const std::vector<float>&, int) {
    no_disponible();
}
void normalizar(std::vector<float>&, int, double) {
    no_disponible();
}
std::string codificar_mp3(const std::vector<float>&, int) {
    no_disponible();
}

}  // namespace ondivox::voz
