// Every route of the engine. Parameters are "{kind}" (see PARAMETROS_RUTA): {id} letters,
// digits, _ and -; {pendiente} letters, digits and _; {n} decimal digits; {seccion} letters,
// digits and _. The routes of the page, its files and /api/hola go without the X-App guard;
// all others pass it. A path no route takes answers 403 without the header, 404 with it.
#include "announcer/personas.h"
#include "api/archivos.h"
#include "api/historial_anuncios.h"
#include "api/listas.h"
#include "api/manejador.h"
#include "api/rutas.h"
#include "api/subidas.h"
#include "core/configuracion.h"
#include "core/version.h"
#include "hora/rutas_hora.h"
#include "schedule/anuncios.h"
#include "sections/rutas_prog.h"
#include "sections/saludos.h"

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

    // Listeners' greetings. estado: body = the fields sent to the service (id, estado, texto);
    // {n}: the greeting's id, its recording saved as saludo_{n}.mp3.
    t.registrar_get("/api/saludos", ruta_saludos);
    t.registrar_post("/api/saludos/estado", ruta_saludos_estado);
    t.registrar_post("/api/saludos/{n}/audio", ruta_saludo_audio);
    // Body: id, texto, usar_audio, persona_id, voz_id, intencion, ganancia, ganancia_saludo,
    // modo, nivel.
    t.registrar_post("/api/saludos/aire", ruta_saludo_aire);

    // A programmed section tested (voiced, not aired) or aired now by hand. Body: section
    // settings not saved yet, laid over the stored ones for this request only.
    t.registrar_post("/api/prog/{seccion}/probar", ruta_prog_probar);
    t.registrar_post("/api/prog/{seccion}/aire", ruta_prog_aire);

    // The time said now, or only made to be heard; no body.
    t.registrar_post("/api/hora/ahora", ruta_hora_ahora);
    t.registrar_post("/api/hora/probar", ruta_hora_probar);

    // {lista}: anuncios, efectos or personas; {id}: the record's id.
    t.registrar_delete("/api/{lista}/{id}", borrar_de_lista);

    // Ads. Body of the POST: the ad record as the page edits it.
    t.registrar_get("/api/anuncios", [](Manejador&) -> Respuesta { return lista_anuncios(cfg()); });
    t.registrar_post("/api/anuncios", [](Manejador& m) -> Respuesta {
        return anuncio_de_pagina(m._datos(), cfg());
    });
    t.registrar_post("/api/anuncios/{id}/aire", [](Manejador& m) -> Respuesta {
        return aire_anuncio(m.parametro("id"), cfg());
    });
    // Query: desde=YYYY-MM-DD&hasta=YYYY-MM-DD, station dates, both included.
    t.registrar_get("/api/historial/anuncios.csv", exportar_anuncios_csv);

    // Announcer personas. Body of the POST: the persona record.
    t.registrar_get("/api/personas", [](Manejador&) -> Respuesta { return leer_personas(); });
    t.registrar_post("/api/personas",
                     [](Manejador& m) -> Respuesta { return guardar_persona(m._datos()); });
}

}  // namespace ondivox
