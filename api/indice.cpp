// Every route of the engine. Parameters are "{kind}" (see PARAMETROS_RUTA): {id} letters,
// digits, _ and -; {pendiente} letters, digits and _; {n} decimal digits; {seccion} letters,
// digits and _. The routes of the page, its files and /api/hola go without the X-App guard;
// all others pass it. A path no route takes answers 403 without the header, 404 with it.
#include <mutex>

#include <mutex>
#include "api/archivos.h"
#include "api/efectos.h"
#include "api/fuente_rss.h"
#include "api/listas.h"
#include "api/manejador.h"
#include "api/rutas.h"
#include "api/subidas.h"

#include "core/almacen.h"
#include "core/lectura.h"
#include "core/texto.h"
#include "core/version.h"

namespace ondivox {

void indice_de_rutas(TablaRutas& t) {
    // The page and its icon, from the installed patch or beside the engine body.
    t.registrar_get("/", servir_pagina, Guardia::sin);
    t.registrar_get("/index.html", servir_pagina, Guardia::sin);
    t.registrar_get("/icono.svg", servir_icono, Guardia::sin);
    // {hex32}: a cover file "portadas/{32 lower-case hex}.jpg".
    t.registrar_get("/portada/{hex32}.jpg", servir_portada, Guardia::sin);
    // {carpeta}: audios, anuncios or efectos; {nombre}: letters and digits of any script,
    // _ . and -, so no slash can climb out of the folder.
    t.registrar_get("/media/{carpeta}/{nombre}", servir_media, Guardia::sin);
    // A second start asks this to find a running engine.
    t.registrar_get(
        "/api/hola",
        [](Manejador&) -> Respuesta {
            return Json{{"app", APP_ID}, {"version", VERSION}};
        },
        Guardia::sin);

    // Body: the audio bytes; header X-Nombre: the chosen name, percent-encoded.
    t.registrar_post("/api/subir/anuncio", subir_anuncio);
    t.registrar_post("/api/subir/efecto", subir_efecto);

    // The on-air history, newest first; clearing it starts a new one.
    t.registrar_get("/api/historial",
                    [](Manejador&) -> Respuesta { return leer_json("historial", Json::array()); });
    t.registrar_post("/api/historial/borrar", [](Manejador&) -> Respuesta {
        std::lock_guard l(LOCK);  // not between the read and the save of an entry being added
        guardar_json("historial", Json::array());
        return Json{{"ok", true}};
    });

    // The effects pad: the list, its settings and order, one effect on air.
    t.registrar_get("/api/efectos", ruta_efectos);
    t.registrar_post("/api/efectos/guardar", ruta_guardar_efectos);
    t.registrar_post("/api/efectos/{id}/aire", ruta_efecto_aire);
    // Body: {"url": the feed's address}.
    t.registrar_post("/api/probar-rss", [](Manejador& m) -> Respuesta {
        return probar_rss(recortar(texto_de(m._datos(), "url")));
    });

    // {lista}: anuncios, efectos or personas; {id}: the record's id.
    t.registrar_delete("/api/{lista}/{id}", borrar_de_lista);
}

}  // namespace ondivox
