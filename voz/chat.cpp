/*
 * Asks a chat endpoint to put the template writer's text into a presenter's words. The request
 * fields become a system message about manner and a user message about content, and the reply
 * passes a chain of checks before its text is returned. An absent result stands for no endpoint, a
 * failed request or an unusable reply alike, so the caller needs just one fallback.
 */
#include "voz/chat.h"

#include <cmath>

#include "core/lectura.h"
#include "core/texto.h"
#include "platform/http.h"

namespace ondivox::voz {

namespace {

// Each kept entry starts with its own line break, so the result can follow a heading directly.
// Blank and non-string entries are skipped, and an empty result lets the caller leave the heading
// out too.
std::string lista(const Json& v) {
    std::string r;
    if (v.is_array())
        for (auto& e : v)
            if (e.is_string() && !recortar(e.get<std::string>()).empty())
                r += "\n- " + cortar(recortar(e.get<std::string>()), 300);
    return r;
}

std::string sistema(const Json& datos) {
    std::string s =
        "Eres locutor de una radio en español. Escribe solo el texto que se dirá al aire, sin "
        "comillas, títulos ni acotaciones. No inventes datos: usa solo los que te dan.";
    // Zero, negative or missing seconds add no length sentence; 12.6 asks for about 13.
    auto segundos = numero(campo(datos, "segundos"));
    if (segundos && *segundos > 0)
        s += " Debe poder leerse en unos " + std::to_string(std::lround(*segundos)) + " segundos.";
    if (auto e = recortar(texto_de(datos, "estilo")); !e.empty())
        s += " Estilo: " + cortar(e, 80) + ".";
    if (auto p = recortar(texto_de(datos, "personalidad")); !p.empty())
        s += " Tu personalidad: " + cortar(p, 600);
    if (auto f = recortar(texto_de(datos, "frases")); !f.empty())
        s += " Frases tuyas: " + cortar(f, 400);
    return s;
}

std::string usuario(const Json& datos, const std::string& base) {
    std::string u = recortar(texto_de(datos, "instrucciones"));
    if (u.empty()) u = "Escribe una intervención breve.";
    if (auto c = recortar(texto_de(datos, "ciudad")); !c.empty())
        u += "\nCiudad: " + cortar(c, 80) + ".";
    if (auto h = recortar(texto_de(datos, "hora")); !h.empty())
        u += "\nHora: " + cortar(h, 10) + ".";
    // The facts are added whatever else is missing, because the system message forbids using
    // others.
    u += "\nDatos ciertos que puedes usar:\n" + base;
    if (auto e = lista(campo(datos, "evitar")); !e.empty())
        u += "\nNo repitas lo que dijiste hace poco:" + e;
    return u;
}

}  // namespace

std::string motor_chat(const Json& ajustes) {
    std::string modelo = recortar(texto_de(ajustes, "chat_modelo"));
    return "Redactor IA local" + (modelo.empty() ? std::string() : " (" + modelo + ")");
}

std::optional<std::string> escribir_con_chat(const Json& datos, const std::string& base,
                                             const Json& ajustes) {
    std::string url = recortar(texto_de(ajustes, "chat_url"));
    while (!url.empty() && url.back() == '/') url.pop_back();
    // Trailing slashes are gone by now, so the path below joins with a single one; a setting of
    // just "/" has become empty and also means no endpoint.
    if (url.empty()) return std::nullopt;
    double espera = numero(campo(ajustes, "chat_espera")).value_or(20);
    // Written as a negation so that NaN fails it too. Out-of-range values return to 20 and are not
    // clamped: 150 gives 20, not 120.
    if (!(espera > 0) || espera > 120) espera = 20;

    Json cuerpo = {
        {"model", texto_de(ajustes, "chat_modelo")},
        {"messages", Json::array({Json{{"role", "system"}, {"content", sistema(datos)}},
                                  Json{{"role", "user"}, {"content", usuario(datos, base)}}})},
        {"temperature", 0.8},
        {"max_tokens", 300},
        {"stream", false}};
    plataforma::PeticionHttp p;
    p.metodo = "POST";
    p.url = url + "/v1/chat/completions";
    p.cuerpo = texto_json(cuerpo);
    p.cabeceras = {{"Content-Type", "application/json"}};
    if (auto clave = recortar(texto_de(ajustes, "chat_clave")); !clave.empty())
        p.cabeceras.push_back({"Authorization", "Bearer " + clave});
    // Connecting gets at most 5 s of the wait: with 20 set, a server that is down is given up
    // after 5, while 3 applies to both.
    p.espera_conexion = std::min(espera, 5.0);
    p.espera_respuesta = espera;
    p.limite_cuerpo = 1024 * 1024;
    try {
        auto r = plataforma::http_pedir(p);
        if (r.estado < 200 || r.estado > 299) return std::nullopt;
        auto v = es_utf8(r.cuerpo) ? analizar_json(r.cuerpo) : std::nullopt;
        if (!v) return std::nullopt;
        const Json& opciones = campo(*v, "choices");
        if (!opciones.is_array() || opciones.empty()) return std::nullopt;
        // A text cut at the token limit would end mid-sentence on air.
        if (texto_de(opciones[0], "finish_reason") == "length") return std::nullopt;
        std::string t = recortar(texto(campo(campo(opciones[0], "message"), "content")));
        // A reply without usable content counts as a failure, so silence never replaces the
        // template text.
        if (t.empty()) return std::nullopt;
        return cortar(t, 2000);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace ondivox::voz
