/*
 * Registers the voice service's files with the store and reads its settings over a complete set of
 * defaults, so a caller finds each field there with its expected JSON type. The folder has to be
 * prepared first, since the other functions look their file up by the key set there.
 */
#include "voz/ajustes.h"

#include "core/almacen.h"
#include "core/lectura.h"
#include "core/rutas.h"

namespace ondivox::voz {

namespace fs = std::filesystem;

void preparar_carpeta_voz(const fs::path& datos) {
    fs::path raiz = datos / CARPETA_VOZ;
    APP_DIR = raiz;
    DIRS.clear();
    ARCH.clear();
    DIRS["grabaciones"] = raiz / "grabaciones";
    ARCH["ajustes"] = raiz / "ajustes.json";
    ARCH["saludos"] = raiz / "saludos.json";
    fs::create_directories(DIRS["grabaciones"]);
}

namespace {

Json predeterminados() {
    return Json{{"puerto", PUERTO_VOZ},
                {"oyentes_direccion", "127.0.0.1"},
                {"oyentes_puerto", PUERTO_VOZ + 1},
                {"oyentes_nombre", ""},
                {"meteo_url", "https://api.open-meteo.com"},
                {"geocodificacion_url", "https://geocoding-api.open-meteo.com"},
                {"chat_url", ""},
                {"chat_modelo", ""},
                {"chat_clave", ""},
                {"chat_espera", 20}};
}

}  // namespace

Json ajustes() {
    Json a = predeterminados();
    Json leido = leer_json("ajustes", Json::object());
    if (!leido.is_object()) return a;
    // Walks the defaults, not the file, so keys unknown here are dropped. "oyentes_puerto": "9000"
    // is a string where a number belongs, and 8741 stays.
    for (auto& [k, v] : a.items()) {
        const Json& dado = campo(leido, k);
        bool mismo = (v.is_number() && dado.is_number()) || (v.is_string() && dado.is_string());
        if (mismo) v = dado;
    }
    return a;
}

void asegurar_ajustes() {
    std::lock_guard l(LOCK);
    std::error_code ec;
    if (fs::exists(ARCH["ajustes"], ec)) return;
    guardar_json("ajustes", ajustes());
}

}  // namespace ondivox::voz
