/*
 * Turns each HTTP request into calls on the speech, writing or greeting code and their result into
 * a reply. The POST handlers first read their body through cuerpo_json, which sets the size limit
 * and guarantees an object, and then pick out the fields they use. ErrorUsuario is not caught
 * here: it passes through the handlers to the code that called them. The listener page's routes
 * are registered apart, so that they can also form a table alone.
 */
#include "voz/servicio.h"

#include "api/manejador.h"
#include "core/base64.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/texto.h"
#include "core/version.h"
#include "platform/sistema.h"
#include "voz/ajustes.h"
#include "voz/chat.h"
#include "voz/habla.h"
#include "voz/pagina_oyentes.h"
#include "voz/redactor.h"
#include "voz/saludos.h"
#include "voz/tts.h"

namespace ondivox::voz {

Json cuerpo_json(Manejador& m, size_t maximo) {
    // Refuses on the declared length before reading anything; the count below covers a request
    // that declares none. Exactly `maximo` bytes pass.
    if (auto n = m.longitud_declarada(); n && *n > maximo)
        throw ErrorUsuario("La petición es demasiado grande.");
    std::string b;
    bool grande = false;
    m.leer_cuerpo([&](std::string_view t) {
        if (b.size() + t.size() > maximo) grande = true;
        // Once over the limit, later pieces are dropped, so `b` never grows beyond `maximo`.
        if (!grande) b.append(t);
    });
    if (grande) throw ErrorUsuario("La petición es demasiado grande.");
    // No body means no fields, so a request such as the voice list needs none.
    if (b.empty()) return Json::object();
    std::optional<Json> v;
    if (es_utf8(b)) v = analizar_json(b);
    if (!v || !v->is_object()) throw ErrorUsuario("El cuerpo debe ser un objeto JSON.");
    return std::move(*v);
}

namespace {

Respuesta mp3(std::string bytes) {
    Respuesta r;
    r.cuerpo = std::move(bytes);
    r.cabeceras = {{"Content-Type", "audio/mpeg"},
                   {"Content-Length", std::to_string(r.cuerpo.size())},
                   {"Cache-Control", "no-store"}};
    return r;
}

Respuesta tts(Manejador& m) {
    return mp3(hablar(pedido_de(cuerpo_json(m))));
}

Respuesta voces(Manejador& m) {
    // The fields are unused, but a malformed body is still refused.
    cuerpo_json(m);
    return Json(lista_voces());
}

Respuesta redactar(Manejador& m) {
    Json datos = cuerpo_json(m);
    Json a = ajustes();
    try {
        // The template writer first: what it finds is all that may be said, and its refusal
        // stands whoever writes.
        Json propio = redactar_propio(datos, a);
        // The chat writer is given the template's text; when it returns nothing, the template's
        // own reply goes out.
        if (auto t = escribir_con_chat(datos, texto_de(propio, "texto"), a))
            return Json{{"texto", *t}, {"motor", motor_chat(a)}};
        return propio;
    } catch (const SinDatosVoz& e) {
        return Respuesta::detalle(std::string("SIN_DATOS: ") + e.what(), 404);
    }
}

long long id_de(const Json& datos) {
    const Json& id = campo(datos, "id");
    // 7 is accepted; "7" and 7.0 are refused.
    if (!id.is_number_integer()) throw ErrorUsuario("Falta el número del saludo (id).");
    return id.get<long long>();
}

Respuesta saludos(Manejador& m) {
    cuerpo_json(m);
    return Json(lista_saludos());
}

Respuesta audio(Manejador& m) {
    return m._archivo(audio_saludo(id_de(cuerpo_json(m))), "audio/mpeg");
}

Respuesta estado(Manejador& m) {
    Json datos = cuerpo_json(m);
    const Json& texto = campo(datos, "texto");
    std::optional<std::string> leido;
    // Anything but a string counts as absent, and cambiar_estado then leaves the stored text as it
    // was.
    if (texto.is_string()) leido = texto.get<std::string>();
    return Json(cambiar_estado(id_de(datos), texto_de(datos, "estado"), leido));
}

Respuesta pagina(Manejador&) {
    Respuesta r;
    r.cuerpo = PAGINA_OYENTES;
    // The policy blocks whatever it does not name: script and style must be inline, requests and
    // media stay on the page's own origin, and an image or font would need a new entry here.
    r.cabeceras = {{"Content-Type", "text/html; charset=utf-8"},
                   {"Content-Length", std::to_string(r.cuerpo.size())},
                   {"Cache-Control", "no-store"},
                   {"Content-Security-Policy",
                    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                    "connect-src 'self'; media-src 'self'"}};
    return r;
}

// The recording arrives as Base64 inside the JSON: 60 s of 48 kHz mono WAV is under 6 MB.
constexpr size_t SALUDO_MAXIMO = 8 * 1024 * 1024;

Respuesta recibir_saludo(Manejador& m) {
    // 60 s of 16-bit mono at 48 kHz is 5 760 000 bytes, 7 680 000 in Base64, which fits the 8 388
    // 608 allowed with room for the texts.
    Json datos = cuerpo_json(m, SALUDO_MAXIMO);
    const Json& a = campo(datos, "audio");
    std::optional<std::string> wav;
    // A missing recording and an empty one are the same: `wav` stays unset and agregar_saludo then
    // requires a message.
    if (a.is_string() && !a.get<std::string>().empty()) {
        wav = decodificar_base64(a.get<std::string>());
        if (!wav) throw ErrorUsuario("La grabación no llegó completa.");
    }
    const Json& nombre = campo(datos, "nombre");
    const Json& mensaje = campo(datos, "mensaje");
    if ((!nombre.is_null() && !nombre.is_string()) || (!mensaje.is_null() && !mensaje.is_string()))
        throw ErrorUsuario("El nombre y el mensaje deben ser textos.");
    long long id = agregar_saludo(texto(nombre), texto(mensaje), wav);
    return Json{{"ok", true}, {"id", id}};
}

}  // namespace

void rutas_de_voz(TablaRutas& t) {
    t.registrar_get(
        "/api/hola",
        [](Manejador&) -> Respuesta {
            return Json{
                {"app", NOMBRE_SERVICIO}, {"version", VERSION}, {"pid", plataforma::pid_propio()}};
        },
        Guardia::sin);
    t.registrar_post("/api/tts", tts, Guardia::sin);
    t.registrar_post("/api/voces", voces, Guardia::sin);
    t.registrar_post("/api/redactar", redactar, Guardia::sin);
    t.registrar_post("/api/saludos", saludos, Guardia::sin);
    t.registrar_post("/api/saludos/audio", audio, Guardia::sin);
    t.registrar_post("/api/saludos/estado", estado, Guardia::sin);
    rutas_de_oyentes(t);
}

void rutas_de_oyentes(TablaRutas& t) {
    t.registrar_get(RUTA_PAGINA, pagina, Guardia::sin);
    t.registrar_post("/oyentes/saludo", recibir_saludo, Guardia::sin);
}

}  // namespace ondivox::voz
