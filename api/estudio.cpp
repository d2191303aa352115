/*
 * Serves the studio's three requests: voicing a text, airing a file and cancelling a pending item.
 * Voicing answers with the file's path, which the page can send back to be aired;
 * archivo_del_estudio() checks that path again, since it arrives as plain request data. Cancelling
 * works on the shared PENDIENTES list and only marks items there, without removing them.
 */
#include "api/estudio.h"

#include <string>
#include <utility>
#include <vector>

#include "api/manejador.h"
#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/errores.h"
#include "core/historial.h"
#include "core/lectura.h"
#include "core/medios.h"
#include "core/registros.h"
#include "core/rutas.h"
#include "onair/despacho.h"
#include "service/voz.h"

namespace ondivox {

namespace fs = std::filesystem;

fs::path archivo_del_estudio(const std::string& archivo) {
    auto ruta = dentro_de(APP_DIR, ruta_de_texto(archivo));
    if (!ruta) throw ErrorUsuario(ARCHIVO_NO_PERMITIDO);
    return *ruta;
}

Respuesta voz_de_estudio(Manejador& m) {
    Json b = m._datos();
    Json conf = cfg();
    // Nobody in particular speaks in the studio, whatever this request thread served before.
    HABLA.nombre.clear();
    std::string archivo =
        generar_voz(campo(b, "texto"), campo(b, "voz_id"), texto_de(b, "intencion"),
                    campo(b, "ganancia"), "audios", compacto(campo(b, "modo"), conf));
    // A file without a media address still counts as voiced: `archivo` is returned and `url` is
    // null.
    auto url = url_media(ruta_de_texto(archivo));
    return Json{{"archivo", archivo}, {"url", url ? Json(*url) : Json(nullptr)}};
}

Respuesta aire_de_estudio(Manejador& m) {
    Json b = m._datos();
    // Checked first, so a refused path raises its error before al_aire() is reached.
    fs::path archivo = archivo_del_estudio(texto_de(b, "archivo"));
    Json conf = cfg();
    std::string r =
        al_aire(conf, archivo, texto_de(b, "modo"), texto_de(b, "tipo", tipos::LOCUCION),
                texto_de(b, "texto"), campo(b, "nivel"));
    return Json{{"ok", true}, {"espera", r == "espera"}};
}

Respuesta cancelar_pendiente(Manejador& m) {
    std::string id = m.parametro("pendiente");
    // Copies, not pointers to the items, so the later log() calls need nothing from the list once
    // it is released. An unknown id leaves this empty and still answers ok.
    std::vector<std::pair<std::string, std::string>> cancelados;  // kind and text
    PENDIENTES.con([&](auto& items) {
        for (auto& p : items) {
            // An item already cancelled is not written to the history twice.
            if (p->id != id || p->cancelado.value_or(false)) continue;
            p->cancelado = true;
            cancelados.emplace_back(p->tipo, p->texto);
        }
    });
    // The history is written without the pending list held.
    for (auto& [tipo, texto] : cancelados) log(tipo, texto, "", false, CANCELADO_ANTES);
    return Json{{"ok", true}};
}

}  // namespace ondivox
