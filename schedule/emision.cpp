// Airing one ad. Apart from the rest of the ads' code: the dispatcher's block test and the
// schedule rules' one share a name.
#include <filesystem>
#include <system_error>

#include "core/configuracion.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "onair/despacho.h"
#include "schedule/anuncios.h"
#include "schedule/pausas.h"
#include "service/voz.h"

namespace ondivox {

namespace fs = std::filesystem;

namespace {

bool existe(const std::string& archivo) {
    std::error_code ec;
    return !archivo.empty() && fs::is_regular_file(ruta_de_texto(archivo), ec);
}

}  // namespace

std::string emitir_anuncio(const Json& a, const std::string& motivo, const Json& ajustes) {
    Json ad = a;
    if (campo(ad, "tipo") == "voz" && !existe(texto_de(ad, "archivo"))) {
        bool comp = compacto(campo(ad, "modo"), ajustes);
        const Json& ganancia = campo(ad, "ganancia");
        std::string nuevo =
            generar_voz(campo(ad, "texto"), campo(ad, "voz_id"), texto(campo(ad, "intencion")),
                        ganancia.is_null() ? Json(0) : ganancia, "anuncios", comp);
        std::string antes = texto_de(ad, "archivo");
        ad["archivo"] = nuevo;
        ad["compacto"] = comp;
        // Onto the record as stored now, and only while it still speaks what this voice says:
        // a save from the page meanwhile made its own voice and keeps it.
        cambiar_anuncio(campo(ad, "id"), [&](Json& r) {
            for (const char* c : {"texto", "voz_id", "intencion", "ganancia", "archivo"})
                if (campo(r, c) != campo(a, c)) return false;
            if (campo(r, "tipo") != "voz" || texto_de(r, "archivo") != antes) return false;
            r["archivo"] = nuevo;
            r["compacto"] = comp;
            return true;
        });
    }
    std::string archivo = texto_de(ad, "archivo");
    if (!existe(archivo)) throw ErrorUsuario("El anuncio no tiene audio.");

    Bloqueo bloqueo;
    if (motivo.find("manual") == std::string::npos) {
        // At the ad's moment on air, with the settings of that moment.
        bloqueo = [ad] { return bloqueo_anuncio(ad, now(), cfg()).value_or(""); };
    }
    return al_aire(ajustes, ruta_de_texto(archivo), texto(campo(ad, "modo")), motivo,
                   texto_de(ad, "nombre"), campo(ad, "nivel_musica"), bloqueo);
}

}  // namespace ondivox
