// Every route of the engine. Parameters are "{kind}" (see PARAMETROS_RUTA): {id} letters,
// digits, _ and -; {pendiente} letters, digits and _; {n} decimal digits; {seccion} letters,
// digits and _. The routes of the page, its files and /api/hola go without the X-App guard;
// all others pass it. A path no route takes answers 403 without the header, 404 with it.
#include <mutex>

#include "announcer/personas.h"
#include "announcer/rutas_auto.h"
#include "api/ajustes.h"
#include "api/archivos.h"
#include "api/conexiones.h"
#include "api/efectos.h"
#include "api/estado.h"
#include "api/estudio.h"
#include "api/fuente_rss.h"
#include "api/historial_anuncios.h"
#include "api/listas.h"
#include "api/manejador.h"
#include "api/proceso.h"
#include "api/redaccion.h"
#include "api/rutas.h"
#include "api/subidas.h"
#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/texto.h"
#include "core/version.h"
#include "hora/rutas_hora.h"
#include "schedule/anuncios.h"
#include "sections/rutas_prog.h"
#include "sections/saludos.h"
#include "update/actualizaciones.h"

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

    // Settings and the studio. Bodies are JSON records; an absent field reads as absent.
    t.registrar_get("/api/config", leer_ajustes);
    t.registrar_post("/api/config", guardar_ajustes);  // any settings keys
    t.registrar_get("/api/voces", listar_voces);
    t.registrar_post("/api/tts", voz_de_estudio);    // texto, voz_id, intencion, ganancia, modo
    t.registrar_post("/api/aire", aire_de_estudio);  // archivo, modo, tipo, texto, nivel
    t.registrar_post("/api/local/probar", probar_archivo_sonando);
    t.registrar_post("/api/local/sesiones", sesiones_de_audio);
    t.registrar_post("/api/local/atenuar", probar_atenuar);
    t.registrar_post("/api/rb/probar", probar_radioboss);
    t.registrar_post("/api/rb/mic", microfono_radioboss);  // on
    t.registrar_post("/api/pendientes/{pendiente}/cancelar", cancelar_pendiente);
    t.registrar_post("/api/carpeta", abrir_carpeta_datos);
    t.registrar_post("/api/salir", salir_del_motor);

    // The updater: its state, and {"accion": "buscar" | "iniciar"} (anything else only reads).
    t.registrar_get("/api/actualizacion", [](Manejador&) -> Respuesta { return act_publico(); });
    t.registrar_post("/api/actualizar", [](Manejador& m) -> Respuesta {
        std::string accion = texto_de(m._datos(), "accion");
        if (accion == "buscar") act_revisar();
        if (accion == "iniciar") act_iniciar();
        return act_publico();
    });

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

    // One intervention of the automatic announcer, made to be heard; no body.
    t.registrar_post("/api/auto/probar", ruta_auto_probar);

    // What the page shows, polled; also its sign of life for the watchdog.
    t.registrar_get("/api/estado", ruta_estado);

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
    // Body: persona_id and the writing fields (tipo, instrucciones, ...).
    t.registrar_post("/api/redactar", ruta_redactar);
    // Body: {"url": the feed's address}.
    t.registrar_post("/api/probar-rss", [](Manejador& m) -> Respuesta {
        return probar_rss(recortar(texto_de(m._datos(), "url")));
    });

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
