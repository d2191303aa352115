#include "core/reloj.h"

#include <atomic>
#include <cmath>
#include <map>
#include <memory>

#include "core/configuracion.h"
#include "core/destinos.h"
#include "core/hilos.h"
#include "core/lectura.h"
#include "core/protegido.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "core/url.h"
#include "core/zonas.h"
#include "platform/http.h"
#include "platform/sistema.h"

namespace ondivox {

namespace {

// One update's result: the zone and its name always travel together.
struct EstadoReloj {
    std::shared_ptr<const Zona> zona;  // nullptr: the PC's clock
    std::string nombre;                // "" with no zone
    std::uint64_t orden = 0;           // which update set it
};

// The station clock. Replaced whole by an update; now() only copies the pointer.
Protegido<std::shared_ptr<const EstadoReloj>> RELOJ{std::make_shared<const EstadoReloj>()};
// Numbers the updates, so that a slow one that started earlier cannot undo a later one.
std::atomic<std::uint64_t> ACTUALIZACIONES{0};

// Zones asked for by name through now(zona), loaded once each (nullptr: unknown name).
Protegido<std::map<std::string, std::shared_ptr<const Zona>>> ZONAS_PEDIDAS;

Momento momento_en(const Zona* zona, double epoca) {
    auto segundo = static_cast<std::int64_t>(std::floor(epoca));
    long desfase = zona ? zona->desfase(segundo) : plataforma::desfase_local(segundo);
    return Momento{epoca + static_cast<double>(desfase)};
}

}  // namespace

Momento momento_de(double epoca) {
    auto r = RELOJ.copia();
    return momento_en(r->zona.get(), epoca);
}

Momento now() {
    return momento_de(ahora());
}

Momento now(const std::string& zona) {
    auto z = ZONAS_PEDIDAS.con([&](auto& m) -> std::optional<std::shared_ptr<const Zona>> {
        auto it = m.find(zona);
        if (it == m.end()) return std::nullopt;
        return it->second;
    });
    if (!z) {
        z = cargar_zona(zona);
        // Only names that can be zones are kept, and not without end.
        if (nombre_zona_valido(zona))
            ZONAS_PEDIDAS.con([&](auto& m) {
                if (m.size() >= 64) m.clear();
                m.emplace(zona, *z);
            });
    }
    return momento_en(z->get(), ahora());
}

std::string nombre_zona() {
    return RELOJ.copia()->nombre;
}

std::optional<std::string> zona_de_ciudad(const Json& c) {
    std::string ciudad = recortar(texto_de(c, "ciudad"));
    if (ciudad.empty()) return std::nullopt;
    std::string pais = mayusculas(texto_de(c, "pais"));
    if (pais.empty()) pais = "EC";
    std::string clave = minusculas(ciudad) + "|" + pais;

    const Json& cache = campo(c, "zona_cache");
    std::string en_cache = texto_de(cache, "zona");
    if (texto_de(cache, "clave") == clave && !en_cache.empty()) return en_cache;

    std::optional<std::string> zona;
    try {
        plataforma::PeticionHttp p;
        p.url = destinos::geocodificacion() + "/v1/search" +
                consulta({{"name", ciudad}, {"count", "5"}, {"language", "es"}});
        p.espera_conexion = 8;
        p.espera_respuesta = 8;
        auto r = plataforma::http_pedir(p);
        auto v = analizar_json(r.cuerpo);
        // A service that answers with an error has not said that the city is unknown.
        if (r.estado < 200 || r.estado > 299 || !v)
            throw std::runtime_error("geocodificación fallida");
        const Json& resultados = campo(*v, "results");
        if (resultados.is_array())
            for (auto& lugar : resultados)
                if (campo(lugar, "country_code") == pais) {
                    if (campo(lugar, "timezone").is_string())
                        zona = campo(lugar, "timezone").get<std::string>();
                    break;
                }
    } catch (const std::exception&) {
        if (en_cache.empty()) return std::nullopt;
        return en_cache;
    }
    if (!zona || zona->empty()) return std::nullopt;
    try {
        cambiar_cfg([&](Json& nueva) {
            nueva["zona_cache"] = Json{{"clave", clave}, {"zona", *zona}};
        });
    } catch (const std::exception&) {
        // Not remembered: the next update asks again, the clock follows the zone meanwhile.
    }
    return zona;
}

void reiniciar_reloj() {
    RELOJ.poner(std::make_shared<const EstadoReloj>(EstadoReloj{nullptr, "", ++ACTUALIZACIONES}));
    ZONAS_PEDIDAS.poner({});
}

void actualizar_reloj() {
    std::uint64_t orden = ++ACTUALIZACIONES;
    Json c = cfg();
    std::optional<std::string> zona;
    if (texto_de(c, "zona_modo", "auto") == "auto" && carpeta_zonas()) zona = zona_de_ciudad(c);

    for (;;) {
        auto nuevo = std::make_shared<EstadoReloj>();
        nuevo->orden = orden;
        bool cargada = false;
        if (zona && *zona != RELOJ.copia()->nombre) {
            // Read outside the lock: the database must not hold up now().
            cargada = true;
            if (auto z = cargar_zona(*zona)) {
                nuevo->zona = std::move(z);
                nuevo->nombre = *zona;
            }
        }
        bool repetir = false;
        RELOJ.con([&](std::shared_ptr<const EstadoReloj>& r) {
            if (r->orden > orden) return;  // a later update has already set it
            if (zona && *zona == r->nombre) {
                auto igual = std::make_shared<EstadoReloj>(*r);
                igual->orden = orden;
                r = std::move(igual);
            } else if (zona && !cargada) {
                repetir = true;  // an earlier update changed the zone meanwhile
            } else {
                r = std::move(nuevo);
            }
        });
        if (!repetir) return;
    }
}

Bucle hilo_reloj() {
    return lanzar_bucle("hilo_reloj", 300, [] {
        actualizar_reloj();
        return 300.0;
    });
}

}  // namespace ondivox
