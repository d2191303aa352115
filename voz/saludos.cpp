/*
 * Keeps the listeners' greetings in one JSON document, each recording beside it as an MP3 named by
 * the greeting's id. A new greeting is cleaned, checked against the limits and the shared rate,
 * has its recording encoded, and only then is stored as pending. Both writers load the whole
 * document, change it and save it while holding LOCK, so neither overwrites the other's work.
 * Listings and replies leave out the text that was read.
 */
#include "voz/saludos.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "core/almacen.h"
#include "core/azar.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "voz/sonido.h"
#include "voz/wav.h"

namespace ondivox::voz {

namespace fs = std::filesystem;

namespace {

// Guards RECIENTES alone. It is released before LOCK is taken, so the two are never held together
// and slow encoding blocks neither.
std::mutex RITMO_M;
std::deque<double> RECIENTES;  // arrival times of the last minute's greetings

// Called with LOCK held. Whatever was on disk, the result has an array in `saludos` and an integer
// in `siguiente`, which is what lets agregar_saludo dereference the optional without a check.
Json almacen() {
    Json a = leer_para_cambiar("saludos", Json{{"siguiente", 1}, {"saludos", Json::array()}});
    if (!a.is_object()) a = Json::object();
    if (!campo(a, "saludos").is_array()) a["saludos"] = Json::array();
    if (!entero(campo(a, "siguiente"))) a["siguiente"] = 1;
    return a;
}

fs::path archivo_grabacion(long long id) {
    return DIRS.at("grabaciones") / ruta_de_texto(std::to_string(id) + ".mp3");
}

// Control characters out, blanks run together: what a listener typed, as one line.
std::string limpio(const std::string& t) {
    std::u32string salida;
    bool blanco = false;
    for (char32_t c : a_u32(t)) {
        // A control character counts as a blank instead of vanishing, so "Ana", a line break and
        // "Ruiz" become "Ana Ruiz" and not "AnaRuiz". The space is written only ahead of a later
        // visible character, which trims both ends; blanks alone come out empty.
        if (es_espacio(c) || c < 0x20 || (c >= 0x7f && c < 0xa0)) {
            blanco = true;
            continue;
        }
        if (blanco && !salida.empty()) salida += U' ';
        blanco = false;
        salida += c;
    }
    return a_utf8(salida);
}

// Filled once, when the greeting is stored, so later listings show the same wording. The templates
// for an empty name have no {nombre} slot.
std::string texto_para_leer(const std::string& nombre, const std::string& mensaje) {
    static const std::vector<std::string> CON_NOMBRE = {
        "{nombre} nos manda un saludo: {mensaje}",
        "Llega un mensaje de {nombre}: {mensaje}",
        "{nombre} nos escribe y nos dice: {mensaje}",
    };
    static const std::vector<std::string> SIN_NOMBRE = {
        "Un oyente nos escribe: {mensaje}",
        "Nos llega este saludo: {mensaje}",
    };
    return rellenar(elegir(nombre.empty() ? SIN_NOMBRE : CON_NOMBRE),
                    {{"nombre", nombre}, {"mensaje", mensaje}});
}

std::string mp3_de_grabacion(const std::string& wav) {
    auto g = leer_wav(wav);
    if (!g || g->muestras.empty()) throw ErrorUsuario("La grabación no es un audio WAV válido.");
    // At 48 000 Hz, 2 880 000 samples are exactly 60 s and pass; one more is refused.
    if (double(g->muestras.size()) / g->frecuencia > GRABACION_MAXIMA)
        throw ErrorUsuario("La grabación es demasiado larga (máximo 60 segundos).");
    // Resampled first, because normalizar and the encoder must both be told the rate the samples
    // really have. In the build without the sound libraries this call throws ErrorUsuario, so a
    // recording is refused there while a text greeting still works.
    auto m = remuestrear(g->muestras, g->frecuencia, FRECUENCIA_MP3);
    normalizar(m, FRECUENCIA_MP3, 0);
    return codificar_mp3(m, FRECUENCIA_MP3);
}

Json publico(const Json& s) {
    Json p = s;
    p.erase("texto_leido");
    return p;
}

}  // namespace

Json lista_saludos() {
    Json a = leer_json("saludos", Json::object());
    Json lista = Json::array();
    int pendientes = 0;
    if (campo(a, "saludos").is_array())
        for (auto& s : a["saludos"]) {
            if (!s.is_object()) continue;
            if (texto_de(s, "estado") == "pendiente") ++pendientes;
            lista.push_back(publico(s));
        }
    std::reverse(lista.begin(), lista.end());
    return Json{{"saludos", lista}, {"pendientes", pendientes}, {"url", RUTA_PAGINA}};
}

long long agregar_saludo(const std::string& nombre_dado, const std::string& mensaje_dado,
                         const std::optional<std::string>& wav) {
    // Cleaned before the checks, so surplus blanks do not count towards the limits.
    std::string nombre = limpio(nombre_dado), mensaje = limpio(mensaje_dado);
    if (mensaje.empty() && !wav) throw ErrorUsuario("Escribe tu saludo.");
    if (longitud(nombre) > NOMBRE_MAXIMO)
        throw ErrorUsuario("El nombre es demasiado largo (máximo 60 caracteres).");
    if (longitud(mensaje) > MENSAJE_MAXIMO)
        throw ErrorUsuario("El saludo es demasiado largo (máximo 400 caracteres).");
    {
        std::lock_guard l(RITMO_M);
        double t = ahora();
        while (!RECIENTES.empty() && RECIENTES.front() < t - 60) RECIENTES.pop_front();
        // With six arrivals in the last 60 s the seventh is refused and, not being recorded, does
        // not lengthen the wait. A counted greeting keeps its place even if its recording then
        // proves bad.
        if (static_cast<int>(RECIENTES.size()) >= SALUDOS_POR_MINUTO)
            throw ErrorUsuario("Llegan demasiados saludos; prueba de nuevo en un minuto.");
        RECIENTES.push_back(t);
    }
    // The recording is encoded before the store is touched: a bad one changes nothing.
    std::optional<std::string> mp3;
    if (wav) mp3 = mp3_de_grabacion(*wav);

    // Held from the read to the save: the id comes from the document, so two greetings at once
    // could otherwise take the same one.
    std::lock_guard l(LOCK);
    Json a = almacen();
    auto& lista = a["saludos"];
    if (lista.size() >= SALUDOS_GUARDADOS) {
        // The oldest greeting already dealt with makes room; pending ones are never dropped.
        auto viejo = std::find_if(lista.begin(), lista.end(), [](const Json& s) {
            return texto_de(s, "estado") != "pendiente";
        });
        if (viejo == lista.end())
            throw ErrorUsuario("Hay demasiados saludos pendientes; prueba más tarde.");
        if (auto id = entero(campo(*viejo, "id"))) {
            std::error_code ec;
            fs::remove(archivo_grabacion(*id), ec);
        }
        lista.erase(viejo);
    }
    long long id = *entero(a["siguiente"]);
    // Written before the entry is saved: if this throws, no stored greeting claims audio it lacks.
    if (mp3) escribir_atomico(archivo_grabacion(id), *mp3);
    lista.push_back(Json{{"id", id},
                         {"estado", "pendiente"},
                         {"nombre", nombre},
                         {"mensaje", mensaje},
                         {"texto_ia", mensaje.empty() ? "" : texto_para_leer(nombre, mensaje)},
                         {"audio", mp3.has_value()},
                         {"recibido", ahora()}});
    a["siguiente"] = id + 1;
    guardar_json("saludos", a);
    return id;
}

fs::path audio_saludo(long long id) {
    Json a = leer_json("saludos", Json::object());
    if (campo(a, "saludos").is_array())
        for (auto& s : a["saludos"])
            if (entero(campo(s, "id")) == id) {
                std::error_code ec;
                fs::path p = archivo_grabacion(id);
                if (!verdadero(campo(s, "audio")) || !fs::exists(p, ec))
                    throw ErrorUsuario("El saludo " + std::to_string(id) + " no tiene audio.");
                return p;
            }
    throw ErrorUsuario("No existe el saludo " + std::to_string(id) + ".");
}

Json cambiar_estado(long long id, const std::string& estado,
                    const std::optional<std::string>& texto) {
    if (estado != "pendiente" && estado != "emitido" && estado != "descartado")
        throw ErrorUsuario("Estado de saludo desconocido: " + cortar(estado, 40));
    std::lock_guard l(LOCK);
    Json a = almacen();
    for (auto& s : a["saludos"])
        if (entero(campo(s, "id")) == id) {
            s["estado"] = estado;
            // Without a new text, one stored earlier stays.
            if (texto) s["texto_leido"] = cortar(*texto, 2000);
            guardar_json("saludos", a);
            return Json{{"ok", true}, {"saludo", publico(s)}};
        }
    throw ErrorUsuario("No existe el saludo " + std::to_string(id) + ".");
}

void olvidar_ritmo() {
    std::lock_guard l(RITMO_M);
    RECIENTES.clear();
}

}  // namespace ondivox::voz
