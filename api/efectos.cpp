#include "api/efectos.h"

#include <mutex>

#include "api/archivos.h"
#include "core/almacen.h"
#include "core/identificadores.h"
#include "core/rutas.h"
#include "core/texto.h"

namespace ondivox {

const std::array<const char*, 8> COLORES_EFECTO = {"#22d3ee", "#ec4899", "#a855f7", "#f59e0b",
                                                   "#10b981", "#3b82f6", "#ef4444", "#84cc16"};

Json crear_efecto(const std::filesystem::path& archivo, const std::string& nombre_subido) {
    std::lock_guard l(LOCK);
    Json lista = leer_para_cambiar("efectos", Json::array());
    if (!lista.is_array()) lista = Json::array();
    Json efecto = {
        {"id", id_corto(10)},
        {"nombre", cortar(sin_extension(nombre_subido), 40)},
        {"archivo", texto_de_ruta(archivo)},
        {"url", "/media/efectos/" + texto_de_ruta(archivo.filename())},
        {"color", COLORES_EFECTO[lista.size() % COLORES_EFECTO.size()]},
        {"tecla", ""},
        {"volumen", 100},
        {"salida", "pc"},
        {"loop", false},
    };
    lista.push_back(efecto);
    guardar_json("efectos", lista);
    return efecto;
}

}  // namespace ondivox
