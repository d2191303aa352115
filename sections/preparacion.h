// A programmed section made into speech: its own data gathered, its text written with the
// section's fixed instruction, cleaned, and voiced by the section's announcer. `ajustes` is
// the settings record the caller read once; `conf` the section's record.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace ondivox {

struct Seccion {
    std::string texto;           // what is said
    std::string ruta;            // full path of the audio file
    Json meta = Json::object();  // "saludos": {saludo_id, texto}; otherwise empty
};

// The signs, in the horoscope's order.
extern const std::array<std::string, 12> SIGNOS;

// Readers of what the service and the page send, apart so that they can be fuzzed.
// The greetings that may be read now: "pendiente", with a text or a recording; by id
// ascending (a missing id counts as 0), equal ids in the service's order.
std::vector<Json> _saludos_por_leer(const Json& respuesta);
// The listeners of `lista` whose `fecha` ends with `mmdd`, as the writer is told them:
// "Luis (de parte de Ana), Marta"; "" when nobody's birthday is today.
std::string _oyentes_de_hoy(const Json& lista, const std::string& mmdd);
// The notices of `lista` in force on `hoy` (YYYY-MM-DD), in list order.
std::vector<Json> _avisos_vigentes(const Json& lista, const std::string& hoy);
// The reason in a writer's "SIN_DATOS: reason" message, trimmed.
std::string _motivo_sin_datos(const std::string& mensaje);

// The five announcer segments are written by the announcer's composer, in test mode. Tests
// may put another writer of them in its place: (prueba, segmento, conf) -> (text, file); an
// empty one puts the composer back.
using Intervencion =
    std::function<std::pair<std::string, std::string>(bool, const std::string&, const Json&)>;
void usar_intervencion(Intervencion f);

// Writes the section's text with the writer's kind `tipo` and the request fields `extra`,
// cleans it and voices it; the text joins the announcer's recent texts. A writer's
// "SIN_DATOS" refusal raises SinDatos.
Seccion redactar_seccion(const std::string& seg, const std::string& tipo, const Json& conf,
                         const Json& ajustes, const Json& extra = Json::object());

// The section's text and voice file, by key. Raises SinDatos when it has nothing to say now.
Seccion preparar_seccion(const std::string& seg, const Json& conf, const Json& ajustes);

}  // namespace ondivox
