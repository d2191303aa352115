/*
 * Builds the Spanish sentence that tells the time. An hour and a minute become a base sentence,
 * which stands alone, goes into one of three fixed forms, or goes into a phrasing of frase_hora.
 * That last choice keeps the positions of recent phrasings in HORA_USADAS, shared between calls,
 * so that a new pick differs from the last six. Templates carry names in braces, which rellenar
 * fills in last.
 */
#include "hora/texto_hora.h"

#include <algorithm>
#include <stdexcept>

#include "announcer/correccion.h"
#include "core/azar.h"
#include "core/lectura.h"
#include "core/reloj.h"
#include "core/texto.h"

namespace ondivox {

const std::array<std::string, 30> UNIDADES = {
    "cero",         "una",         "dos",        "tres",        "cuatro",     "cinco",
    "seis",         "siete",       "ocho",       "nueve",       "diez",       "once",
    "doce",         "trece",       "catorce",    "quince",      "dieciséis",  "diecisiete",
    "dieciocho",    "diecinueve",  "veinte",     "veintiuno",   "veintidós",  "veintitrés",
    "veinticuatro", "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve",
};

// From 30 on the words are put together from tens and units, and minutes stop at 59, so three tens
// are enough.
const std::map<int, std::string> DECENAS = {{3, "treinta"}, {4, "cuarenta"}, {5, "cincuenta"}};

Protegido<std::vector<int>> HORA_USADAS;

namespace {

constexpr size_t HORAS_USADAS_GUARDADAS = 12;
// Must stay below FRASEOS: with 14 phrasings and 6 blocked, at least 8 are free for each pick.
constexpr size_t USADAS_BLOQUEAN = 6;
// Must equal the number of entries in fraseos, because the pick is used as an unchecked index
// there.
constexpr int FRASEOS = 14;

// "un" before a masculine noun: un minuto, veintiún minutos, treinta y un minutos.
std::string unidad_ante_minutos(int u) {
    if (u == 1) return "un";
    if (u == 21) return "veintiún";
    return UNIDADES[static_cast<size_t>(u)];
}

}  // namespace

// Below 30 one table entry does; above, tens and unit are joined: 31 gives "treinta y un", while
// 40 has no unit and stays "cuarenta". Zero is refused, since frase_base says "en punto" for it.
std::string minutos_palabras(int m) {
    if (m < 1 || m > 59) throw std::out_of_range("minutos_palabras: minuto fuera de 1..59");
    if (m < 30) return unidad_ante_minutos(m);
    std::string r = DECENAS.at(m / 10);
    if (m % 10 != 0) r += " y " + unidad_ante_minutos(m % 10);
    return r;
}

// Only hour 1 takes the singular; 0 is plural too: 0 and 5 give "Son las cero horas cinco
// minutos".
std::string frase_base(int hh, int mm) {
    std::string r;
    if (hh == 1) {
        r = "Es la una hora";
    } else {
        // "una" is feminine already, but 21 needs its own feminine form.
        std::string palabra = hh == 21 ? "veintiuna" : UNIDADES.at(static_cast<size_t>(hh));
        r = "Son las " + palabra + " horas";
    }
    if (mm == 0) return r + " en punto";
    return r + " " + minutos_palabras(mm) + (mm == 1 ? " minuto" : " minutos");
}

std::string texto_hora(const Momento& dt, const std::string& emisora, bool variar,
                       const Json& conf) {
    std::string base = frase_base(dt.hora(), dt.minuto());
    // Tested before variar, so a missing station name never reaches the templates.
    if (emisora.empty()) return base + ".";
    if (variar) return frase_hora(base, emisora, conf);
    std::string son = minuscula_primera(base);
    static const std::vector<std::string> FIJAS = {
        "{base} en {emisora}.",
        "En {emisora}, {son}.",
        "{base}. Estás escuchando {emisora}.",
    };
    return rellenar(elegir(FIJAS), {{"base", base}, {"emisora", emisora}, {"son", son}});
}

std::string frase_hora(const std::string& base, const std::string& emisora, const Json& conf) {
    const std::string son = minuscula_primera(base);
    const bool la_una = son.starts_with("es la");
    static const Regex inicio(R"(^(?:son\s+las|es\s+la)\s+)");
    // Leaves the bare time: "son las ocho horas en punto" becomes "ocho horas en punto". At one
    // o'clock the article goes back on, giving "la una hora en punto".
    std::string hm = inicio.reemplazar(son, "");
    if (la_una) hm = "la " + hm;
    const std::string ciudad = recortar(texto_de(conf, "ciudad"));
    const std::string franja = franja_de(now().hora());

    // Rebuilt on each call, as three entries depend on the hour or on a city being set. Both
    // variants of an entry share one position, so the numbers in HORA_USADAS keep their meaning
    // between calls.
    const std::vector<std::string> fraseos = {
        "{base} en {emisora}.",
        "En {emisora}, {son}.",
        "{base}. Estás escuchando {emisora}.",
        "La hora exacta: {hm}. Esto es {emisora}.",
        "Te damos la hora: {son}, aquí en {emisora}.",
        la_una ? "Marcamos la una en {emisora}." : "Marcamos las {hm} en {emisora}.",
        "{hm_cap} en el reloj de {emisora}.",
        "{saludo}. {base}, y seguimos en {emisora}.",
        "{base}. Gracias por acompañarnos {momento} en {emisora}.",
        "Atento a la hora: {son}. {emisora}, siempre contigo.",
        "{emisora} te da la hora: {son}.",
        "Mira el reloj: {son}. Seguimos con más música en {emisora}.",
        ciudad.empty() ? "Para todos los que nos escuchan, {son}."
                       : "En {ciudad}, {son}. Estás en {emisora}.",
        ciudad.empty() ? "{base}. Te acompaña {emisora}."
                       : "{base} en {ciudad}, y esto es {emisora}.",
    };

    int pos = HORA_USADAS.con([](std::vector<int>& usadas) {
        // Keeps the search inside a short list: with two positions stored, only those two are
        // blocked.
        size_t bloqueo = std::min(USADAS_BLOQUEAN, usadas.size());
        std::vector<int> libres;
        for (int i = 0; i < FRASEOS; ++i)
            if (std::find(usadas.end() - static_cast<long>(bloqueo), usadas.end(), i) ==
                usadas.end())
                libres.push_back(i);
        int p = elegir(libres);
        usadas.push_back(p);
        if (usadas.size() > HORAS_USADAS_GUARDADAS)
            usadas.erase(usadas.begin(), usadas.end() - HORAS_USADAS_GUARDADAS);
        return p;
    });

    return rellenar(fraseos[static_cast<size_t>(pos)],
                    {{"base", base},
                     {"emisora", emisora},
                     {"son", son},
                     {"hm", hm},
                     {"hm_cap", capitalizar_primera(hm)},
                     {"ciudad", ciudad},
                     {"saludo", capitalizar_primera(SALUDOS_POR_MOMENTO.at(franja))},
                     {"momento", "esta " + franja}});
}

}  // namespace ondivox
