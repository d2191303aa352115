// What the update tests share: an environment variable for one test, and real patch archives.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/sha256.h"
#include "core/version.h"
#include "platform/cargador.h"
#include "platform/sistema.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/variable_entorno.h"
#include "tests/fakes/zip_prueba.h"

namespace ondivox::pruebas {

inline const std::string VERSION_NUEVA = ONDIVOX_VERSION_NUEVA;

// The engine body of this build at the next version: what a real patch carries.
inline std::string cuerpo_nuevo() {
    return leer(ONDIVOX_CUERPO_NUEVO);
}

inline std::string meta_parche(const std::string& version,
                               const std::string& compat = COMPATIBILIDAD) {
    return texto_json(Json{{"version", version}, {"compat", compat}});
}

// A whole patch of the next version: parche.json, the body, the page and the icon.
inline std::vector<EntradaZip> parche_completo() {
    return {{"parche.json", meta_parche(VERSION_NUEVA)},
            {plataforma::nombre_cuerpo(), cuerpo_nuevo()},
            {"ui.html", "<html>página del parche</html>"},
            {"icono.svg", "<svg/>"}};
}

// The offer of a patch or installer whose download is `bytes`.
inline Json oferta(const std::string& clase, const std::string& version, const std::string& bytes,
                   const std::string& url = "https://descargas.ondivox.app/archivo") {
    return Json{{"url", url},           {"sha256", sha256_hex(bytes)},
                {"version", version},   {"tam", bytes.size()},
                {"clase", clase},       {"ultima", version},
                {"obligatoria", false}, {"notas", Json::array()},
                {"tengo", VERSION}};
}

}  // namespace ondivox::pruebas
