/*
 * Carries out RadioBoss operations as HTTP requests. The small functions choose the parameters and
 * hand them to rb, which builds the address from the settings, sends it and either returns the
 * reply text or raises ErrorUsuario with a message in Spanish. Nothing is kept between calls, so
 * each one works from the settings it is given.
 */
#include "onair/radioboss.h"

#include "core/configuracion.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/texto.h"
#include "core/url.h"
#include "platform/http.h"

namespace ondivox {

namespace {

// A reply may echo the request: the password, as typed or as sent, never reaches a message.
std::string sin_clave(std::string t, const std::string& clave) {
    // An empty search text is found at every position, so the loop below would insert asterisks
    // without end.
    if (clave.empty()) return t;
    for (const std::string& forma : {clave, codificar_url(clave)}) {
        // The search resumes 3 characters on, past the asterisks just written; from `i` itself, a
        // password of "*" would match its own mask for ever.
        for (size_t i = t.find(forma); i != std::string::npos; i = t.find(forma, i + 3))
            t.replace(i, forma.size(), "***");
    }
    return t;
}

}  // namespace

std::string rb(const Json& conf, const ParametrosRb& params) {
    const std::string host = texto(campo(conf, "rb_host"));
    const std::string puerto = texto(campo(conf, "rb_port"));
    const std::string clave = clave_radioboss(conf);

    plataforma::PeticionHttp p;
    p.url = "http://" + host + ":" + puerto + "/?pass=" + codificar_url(clave);
    // Encoded because an "&" inside a file name would otherwise start another parameter.
    for (auto& [nombre, valor] : params)
        p.url += "&" + codificar_url(nombre) + "=" + codificar_url(valor);
    p.espera_conexion = ESPERA_RB;
    p.espera_respuesta = ESPERA_RB;

    plataforma::RespuestaHttp r;
    try {
        r = plataforma::http_pedir(p);
    } catch (const std::exception&) {
        // The transport's own text may quote the URL, and so the password: it is dropped.
        throw ErrorUsuario("No responde RadioBoss en " + host + ":" + puerto +
                           ". Revisa que la API de control remoto esté activada.");
    }

    std::string cuerpo = a_utf8(a_u32(r.cuerpo));
    if (cuerpo.rfind("\xEF\xBB\xBF", 0) == 0) cuerpo.erase(0, 3);
    // Only for the checks and the message; the caller gets `cuerpo` with its outer blanks.
    const std::string limpio = recortar(cuerpo);
    // Status 200 is not enough: a body such as "Error: no file", in upper or lower case, is a
    // failure too. An empty body with 200 passes.
    if (r.estado != 200 || minusculas(limpio).rfind("error", 0) == 0) {
        // Masked before the cut, so that no piece of the password is left at the end.
        std::string dicho =
            limpio.empty() ? std::to_string(r.estado) : cortar(sin_clave(limpio, clave), 150);
        throw ErrorUsuario("RadioBoss respondió: " + dicho);
    }
    return cuerpo;
}

std::string rb_reproduccion(const Json& conf) {
    return rb(conf, {{"action", "playbackinfo"}});
}

std::string rb_lista_eventos(const Json& conf) {
    return rb(conf, {{"action", "schedule"}, {"type", "list"}});
}

void rb_agregar_evento(const Json& conf, const std::string& elemento) {
    rb(conf, {{"action", "schedule"}, {"type", "add"}, {"event", elemento}});
}

void rb_correr_evento(const Json& conf, const std::string& id) {
    rb(conf, {{"action", "schedule"}, {"type", "run"}, {"id", id}});
}

void rb_borrar_evento(const Json& conf, const std::string& id) {
    rb(conf, {{"action", "schedule"}, {"type", "delete"}, {"id", id}});
}

void rb_insertar_pista(const Json& conf, const std::string& archivo) {
    rb(conf, {{"action", "inserttrack"}, {"filename", archivo}, {"pos", "-2"}});
}

void rb_siguiente(const Json& conf) {
    rb(conf, {{"cmd", "next"}});
}

bool rb_microfono(const Json& conf) {
    // Any reply but "1", an empty one included, reads as closed; a failed request raises instead.
    return recortar(rb(conf, {{"action", "mic"}})) == "1";
}

void rb_poner_microfono(const Json& conf, bool abierto) {
    rb(conf, {{"action", "mic"}, {"on", abierto ? "1" : "0"}});
}

}  // namespace ondivox
