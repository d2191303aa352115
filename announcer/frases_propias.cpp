/*
 * Builds a short phrase from templates without any outside service. The segment and the track
 * titles choose one of three lists, elegir_posicion picks a position not used lately, and rellenar
 * puts station, city, day part and track into it. The history of positions is the only state that
 * changes, and each phrase made adds one entry to it. texto_respaldo goes the same way, but only
 * after an error that looks like an outage.
 */
#include "announcer/frases_propias.h"

#include <algorithm>
#include <map>
#include <set>

#include "announcer/correccion.h"
#include "core/azar.h"
#include "core/historial.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/texto.h"

namespace ondivox {

Protegido<std::vector<size_t>> FRASES_USADAS;

namespace {

// Has to be at least half the length of the longest list, now 6 for 12 phrases; with fewer kept,
// elegir_posicion would block less than it means to.
constexpr size_t USADAS_GUARDADAS = 12;

// The city changes one phrase in its place instead of adding one, so the list keeps its length and
// the recorded positions go on meaning the same phrases.
std::vector<std::string> frases_presentacion(bool con_ciudad) {
    return {
        "Lo que viene en {radio}: «{t}»{de}.",
        "Atento, que ahora llega «{t}»{de}, aquí en {radio}.",
        "Seguimos {momento} en {radio} con «{t}»{de}.",
        "Para ti, «{t}»{de}. Esto es {radio}.",
        "Sube el volumen: se viene «{t}»{de}.",
        "{radio} continúa{con}: «{t}».",
        "Y sin parar, «{t}»{de} en {radio}.",
        "Una que seguro te gusta: «{t}»{de}.",
        "Te acompañamos {momento} con «{t}»{de}.",
        "Ahora en {radio}, «{t}»{de}. Que la disfrutes.",
        con_ciudad ? "Desde {ciudad} para todos: «{t}»{de}."
                   : "Para todos los que nos escuchan: «{t}»{de}.",
        "Seguimos con buena música: «{t}»{de}, en {radio}.",
    };
}

std::vector<std::string> frases_cancion() {
    return {
        "Estás escuchando «{t}»{de}, en {radio}.",
        "Suena «{t}»{de}. Esto es {radio}.",
        "Así suena {momento} en {radio}: «{t}»{de}.",
        "Disfrutando «{t}»{de}, aquí en {radio}.",
        "Con «{t}»{de} seguimos acompañándote en {radio}.",
        "En {radio} suena «{t}»{de}. Gracias por estar.",
    };
}

std::vector<std::string> frases_emisora(bool con_ciudad) {
    return {
        "Estás escuchando {radio}.",
        "{radio}, siempre contigo.",
        "Gracias por sintonizar {radio}.",
        "Te acompañamos {momento}: esto es {radio}.",
        "{radio}, la música que te gusta.",
        con_ciudad ? "Desde {ciudad}, esto es {radio}." : "Seguimos juntos en {radio}.",
        "No te vayas, que en {radio} viene más.",
        "Sigue con nosotros {momento} en {radio}.",
    };
}

// A position of a list of `n` phrases that none of the last n/2 phrases (at least one) used;
// it is recorded before the mutex is let go.
size_t elegir_posicion(size_t n) {
    // Choosing and recording happen in one hold of the mutex, so two threads cannot both pick from
    // the same history. With n = 6 and a history ending in 7, 2, 5, those three are blocked; 7 is
    // no position of this list, which leaves 0, 1, 3 and 4. An empty history blocks nothing.
    return FRASES_USADAS.con([&](std::vector<size_t>& usadas) {
        size_t bloqueo = std::min(std::max<size_t>(1, n / 2), usadas.size());
        std::set<size_t> bloqueadas(usadas.end() - static_cast<long>(bloqueo), usadas.end());
        std::vector<size_t> libres;
        for (size_t i = 0; i < n; ++i)
            if (!bloqueadas.count(i)) libres.push_back(i);
        // Happens for a list of one phrase, whose only position is blocked after its first use;
        // from two phrases on, half of them stay free. An empty list has no position to give, so
        // `n` must be at least 1.
        if (libres.empty())
            for (size_t i = 0; i < n; ++i) libres.push_back(i);
        size_t p = elegir(libres);
        usadas.push_back(p);
        // The test guards the subtraction: with fewer than 12 entries the end of the range would
        // lie before the start of the vector.
        if (usadas.size() > USADAS_GUARDADAS)
            usadas.erase(usadas.begin(), usadas.end() - USADAS_GUARDADAS);
        return p;
    });
}

}  // namespace

std::string frase_propia(const std::string& seg, const Json& act, const Json& sig,
                         const Json& conf) {
    std::string radio = texto_de(conf, "emisora");
    if (radio.empty()) radio = "tu radio";
    // Trimmed so that a city made of blanks counts as none and the phrases without {ciudad} are
    // used.
    const std::string ciudad = recortar(texto_de(conf, "ciudad"));

    std::map<std::string, std::string> v = {
        {"radio", radio},
        {"ciudad", ciudad},
        {"momento", "esta " + franja_de(now().hora())},
    };
    // The blank belongs to the value, not to the template: «{t}»{de} gives "«Luna» de Sol" with an
    // artist and "«Luna»" without one, with no stray space before the punctuation. The station
    // phrases use none of these keys and need no call.
    auto pista = [&](const Json& p) {
        v["t"] = texto(campo(p, "titulo"));
        std::string a = texto(campo(p, "artista"));
        v["a"] = a;
        v["de"] = a.empty() ? "" : " de " + a;
        v["con"] = a.empty() ? "" : " con " + a;
    };

    std::vector<std::string> lista;
    // The title decides as well as the segment: "presentar" without a next title, or "cancion"
    // without a current one, falls through to the station phrases, which name no track.
    if (seg == "presentar" && verdadero(campo(sig, "titulo"))) {
        lista = frases_presentacion(!ciudad.empty());
        pista(sig);
    } else if (seg == "cancion" && verdadero(campo(act, "titulo"))) {
        lista = frases_cancion();
        pista(act);
    } else {
        lista = frases_emisora(!ciudad.empty());
    }
    return rellenar(lista[elegir_posicion(lista.size())], v);
}

std::string texto_respaldo(const std::string& seg, const Json& act, const Json& sig,
                           const std::string& error, const Json& conf) {
    // Looked for anywhere in the lower-case error, so a piece can be the start of a word:
    // "Conexión cerrada" matches by "conex" and "HTTP 503" by "503". An empty error matches
    // nothing.
    static const std::vector<std::string> PIEZAS = {"ia",      "gemini", "groq", "redact",
                                                    "respond", "502",    "503",  "504",
                                                    "timeout", "tiempo", "conex"};
    const std::string e = minusculas(error);
    bool caida = std::any_of(PIEZAS.begin(), PIEZAS.end(),
                             [&](const std::string& p) { return e.find(p) != std::string::npos; });
    if (!caida) return "";
    log(tipos::LOCUTOR_AUTOMATICO, "(frase de respaldo)", "", true,
        "La IA no respondió: se usó una frase corta propia");
    return frase_propia(seg, act, sig, conf);
}

}  // namespace ondivox
