/*
 * Repairs written text with regular expressions and keeps nothing between calls; the functions
 * share only constant tables and patterns. Day-part corrections go through franja_de, which turns
 * the hour into the one word that greetings and phrases are fitted to. The two functions that
 * shorten a text measure what is left and give back the trimmed input when too little would
 * remain.
 */
#include "announcer/correccion.h"

#include <set>
#include <vector>

#include "core/reloj.h"

namespace ondivox {

const std::array<std::string, 4> MOMENTOS = {"madrugada", "mañana", "tarde", "noche"};

// Read with at(), which throws on a missing key, so every word franja_de can return needs an entry
// here.
const std::map<std::string, std::string> SALUDOS_POR_MOMENTO = {
    {"madrugada", "buenas noches"},
    {"mañana", "buenos días"},
    {"tarde", "buenas tardes"},
    {"noche", "buenas noches"},
};

std::string franja_de(int hh) {
    if (hh <= 4) return "madrugada";
    if (hh <= 11) return "mañana";
    if (hh <= 18) return "tarde";
    return "noche";
}

namespace {

// A replacement keeps the capital of the text it replaces, and only on its first letter.
std::string con_mayuscula_de(std::string_view reemplazado, const std::string& nuevo) {
    std::u32string primera = a_u32(subtexto(reemplazado, 0, 1));
    if (!primera.empty() && es_mayuscula(primera[0])) return capitalizar_primera(nuevo);
    return nuevo;
}

// Lower case without anything that is not a word character: how sentences and openings are
// compared.
std::string clave_de(std::string_view t) {
    static const Regex no_palabra(R"(\W+)");
    return no_palabra.reemplazar(minusculas(t), "");
}

}  // namespace

// Greetings are replaced first, then day-part words that follow a determiner. With hour 20,
// "Buenos días, esta mañana" becomes "Buenas noches, esta noche".
std::string corregir_momento(std::string_view texto, std::optional<int> hh) {
    if (texto.empty()) return std::string(texto);
    const std::string bien = franja_de(hh ? *hh : now().hora());

    static const Regex saludo(R"(\bbuen[oa]s?\s+(?:días|dias|tardes|noches)\b)", SIN_MAYUSCULAS);
    std::string t = saludo.reemplazar(texto, [&](const Regex::Coincidencia& c) {
        return con_mayuscula_de(c.grupo(0), SALUDOS_POR_MOMENTO.at(bien));
    });

    // Alternatives in this order at each position, so "por la mañana" is read with "por la"
    // and not with the bare "la" that would leave it alone.
    static const Regex parte(
        R"(\b(esta|este|esa|ese|la|una|tu|su|nuestra|cada|toda\s+la|de\s+la|en\s+la|por\s+la|a\s+la))"
        R"((\s+)(madrugada|mañana|tarde|noche)\b)",
        SIN_MAYUSCULAS);
    t = parte.reemplazar(t, [&](const Regex::Coincidencia& c) {
        std::string det = c.grupo(1);
        std::string palabra = c.grupo(3);
        std::string det_min = minusculas(det);
        std::string palabra_min = minusculas(palabra);
        // "la mañana", "una mañana", "cada mañana" speak of a morning, or of tomorrow.
        bool manana_general =
            palabra_min == "mañana" && (det_min == "la" || det_min == "una" || det_min == "cada");
        if (palabra_min == bien || manana_general) return c.grupo(0);
        // The four day parts are feminine, so a masculine determiner changes along with the word:
        // "este mañana" at hour 15 gives "esta tarde".
        if (det_min == "este") det = con_mayuscula_de(det, "esta");
        if (det_min == "ese") det = con_mayuscula_de(det, "esa");
        return det + c.grupo(2) + con_mayuscula_de(palabra, bien);
    });

    // Has to run after the replacement above, which can itself produce the phrase: at hour 3 "el
    // café de la mañana" first turns into "el café de la madrugada" and only then into "el café de
    // la noche".
    if (bien == "madrugada") {
        static const Regex cafe(R"(\bel\s+café\s+de\s+la\s+madrugada\b)", SIN_MAYUSCULAS);
        t = cafe.reemplazar(t, "el café de la noche");
    }
    return t;
}

std::string _cerrar_frase(std::string_view entrada) {
    std::string t = recortar(entrada);
    if (t.empty()) return t;
    static const Regex cerrado(R"([.!?…»"”)]\z)");
    if (cerrado.contiene(t)) return t;

    // The mark must be followed by white space, so the point inside "99.5" does not end a
    // sentence.
    static const Regex fin_de_frase(R"([.!?…](?=\s))");
    auto fines = fin_de_frase.todas(t);
    if (fines.empty()) return t;
    std::string parte = t.substr(0, fines.back().fin());
    if (2 * longitud(parte) > longitud(t)) return parte;
    return t;
}

// The name of a sign counts only after "para": "para Leo" matches and "Leo canta" does not, since
// several of these words also have other meanings.
const Regex RE_SIGNO(
    R"(\b(?:horóscopo|horoscopo|zodíaco|zodiaco)\b)"
    R"(|\bpara\s+(?:los|las|el|la)?\s*\b(?:aries|tauro|géminis|geminis|cáncer|cancer|leo|virgo)"
    R"(|libra|escorpio|sagitario|capricornio|acuario|piscis)\b)",
    SIN_MAYUSCULAS);

// Sentences are judged one by one, in order, and the first of its kind stays. "Amigos, llega el
// rock. Amigos, suena la cumbia." becomes "Amigos, llega el rock. Suena la cumbia."
std::string _limpiar_salida(std::string_view seg, std::string_view entrada) {
    const std::string t = recortar(entrada);
    static const Regex corte(R"((?<=[.!?…])\s+)");
    static const Regex apertura(R"(^([^,.;:!?]{3,45}),\s*(\S.*)\z)",
                                Regex::Opciones{.punto_todo = true});
    static const Regex palabra(R"(\S+)");

    std::set<std::string> vistas, aperturas;
    std::vector<std::string> quedan;
    for (std::string frase : corte.dividir(t)) {
        std::string clave = clave_de(frase);
        if (clave.empty() || vistas.count(clave)) continue;
        if (seg != "horoscopo" && RE_SIGNO.contiene(frase)) continue;
        vistas.insert(clave);

        // Only a short lead-in counts as an opening, 3 to 45 characters before the first comma and
        // at most 7 words, so a long clause is not cut off for being repeated.
        if (auto c = apertura.buscar(frase); c && palabra.todas(c->grupo(1)).size() <= 7) {
            std::string clave_apertura = clave_de(c->grupo(1));
            if (aperturas.count(clave_apertura)) frase = capitalizar_primera(c->grupo(2));
            aperturas.insert(clave_apertura);
        }
        quedan.push_back(frase);
    }

    std::string r;
    for (const auto& f : quedan) r += (r.empty() ? "" : " ") + f;
    r = recortar(r);
    // With 25 characters or fewer left, the whole trimmed input is returned, dropped sentences
    // included, so that filtering does not leave the announcer with almost nothing to say.
    return longitud(r) > 25 ? r : t;
}

}  // namespace ondivox
