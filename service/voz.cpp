#include "service/voz.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/errores.h"
#include "core/identificadores.h"
#include "core/lectura.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "platform/sistema.h"
#include "service/cliente.h"

namespace ondivox {

namespace fs = std::filesystem;

thread_local Habla HABLA;
Protegido<std::map<std::string, std::string>> LOCUTOR_DE;

namespace {

// A gain as the service takes it: a floating-point number. Null, "", 0 and false mean none;
// anything that is no number fails before a request is made.
double ganancia_de(const Json& g) {
    if (!verdadero(g)) return 0.0;
    auto n = numero(g);
    if (!n || !std::isfinite(*n))
        throw std::invalid_argument("La ganancia de la voz no es un número: " + texto(g));
    return *n;
}

const fs::path& carpeta_de(const std::string& clave) {
    auto it = DIRS.find(clave);
    if (it == DIRS.end()) throw std::invalid_argument("Carpeta de voces desconocida: " + clave);
    return it->second;
}

}  // namespace

std::string locutor_de(const std::string& ruta) {
    return LOCUTOR_DE.con([&](const auto& m) {
        auto it = m.find(ruta);
        return it == m.end() ? std::string() : it->second;
    });
}

std::string texto_para_voz(const Json& texto_dado, const std::string& intencion) {
    std::string t = recortar(texto(texto_dado));
    if (t.empty()) throw ErrorUsuario("Escribe el texto de la locución.");
    if (!intencion.empty() && t.front() != '[') t = "[" + intencion + "] " + t;
    return t;
}

std::string nombre_voz() {
    return now().formato("%Y%m%d_%H%M%S") + "_" + id_corto(6) + ".mp3";
}

std::string _generar_voz_base(const Json& texto_dado, const Json& voz_id,
                              const std::string& intencion, const Json& ganancia,
                              const std::string& carpeta, bool sin_silencios) {
    Json campos = Json::object();
    campos["texto"] = texto_para_voz(texto_dado, intencion);
    campos["voz_id"] = voz_id;
    campos["ganancia"] = ganancia_de(ganancia);
    campos["compacto"] = sin_silencios;
    const fs::path& dir = carpeta_de(carpeta);

    // The speech goes to a temporary file of its own first: a failed or cut reply never lies
    // under a voice file's name, the name carries the time the speech arrived, and what a
    // crash leaves is removed at the next start.
    fs::path temporal = ruta_temporal(dir / "voz.mp3");
    srv_descargar("/api/tts", campos, temporal);
    // Names made in the same second differ only by their random part: a taken one would be
    // replaced, with whatever voice it held, so another is drawn.
    fs::path final = dir / ruta_de_texto(nombre_voz());
    std::error_code existe;
    while (fs::exists(final, existe)) final = dir / ruta_de_texto(nombre_voz());
    try {
        plataforma::reemplazar_archivo(temporal, final);
    } catch (...) {
        std::error_code ec;
        fs::remove(temporal, ec);
        throw;
    }
    return texto_de_ruta(final);
}

std::string generar_voz(const Json& texto_dado, const Json& voz_id, const std::string& intencion,
                        const Json& ganancia, const std::string& carpeta, bool sin_silencios) {
    std::string ruta =
        _generar_voz_base(texto_dado, voz_id, intencion, ganancia, carpeta, sin_silencios);
    LOCUTOR_DE.con([&](auto& m) {
        if (m.size() > 300) m.clear();
        m[ruta] = HABLA.nombre;
    });
    HABLA.nombre.clear();
    return ruta;
}

bool compacto(const Json& modo, const Json& conf) {
    std::string m = verdadero(modo) ? texto(modo) : texto_de(conf, "modo");
    return m != "despues";
}

bool compacto(const Json& modo) {
    return compacto(modo, verdadero(modo) ? Json::object() : cfg());
}

void limpiar_audios(const Json& conf) {
    double horas = numero(campo(conf, "horas_borrar")).value_or(3);
    double limite = ahora() - horas * 3600;
    auto it = DIRS.find("audios");
    if (it == DIRS.end()) return;
    std::error_code ec;
    for (fs::directory_iterator d(it->second, ec), fin; !ec && d != fin; d.increment(ec)) {
        std::error_code e;
        if (!d->is_regular_file(e)) continue;  // sub-folders stay
        auto cambio = d->last_write_time(e);
        if (e) continue;
        double segundos = std::chrono::duration<double>(
                              std::chrono::file_clock::to_sys(cambio).time_since_epoch())
                              .count();
        if (segundos < limite) fs::remove(d->path(), e);
    }
}

void limpiar_audios() {
    limpiar_audios(cfg());
}

}  // namespace ondivox
