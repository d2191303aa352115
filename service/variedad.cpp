/*
 * Turns the texts said lately into a short Spanish instruction against repetition. variedad()
 * gathers those texts once, from the shared AUTO state and, when they are few, from the stored
 * history; it then draws the worn words and the used openings from that same list. Words of the
 * station, artist and title are exempted first, because the announcer has to go on saying them.
 * The note runs from angle to words to openings, and a caller short of room cuts it from the end.
 */
#include "service/variedad.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/almacen.h"
#include "core/azar.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/texto.h"

namespace ondivox {

// Position and wording both count: variedad() skips index 0 when there are no recent texts, and
// drops the angles containing "dato" when facts are forbidden. A new angle with that word in it
// would be dropped too.
const std::array<std::string, 10> ANGULOS = {
    "cuenta un dato breve y curioso del artista o de la canción",
    "describe en pocas palabras cómo se siente la canción (ritmo, ánimo)",
    "invita a hacer algo mientras suena (subir el volumen, cantar, bailar, relajarse)",
    "hazle una pregunta corta al oyente",
    "relaciona la canción con el momento del día o con la ciudad",
    "preséntala como un regalo o dedicatoria para quien escucha",
    "compárala o conéctala con la canción que acaba de sonar",
    "empieza por el nombre del artista y destaca su estilo",
    "sé muy breve y directo, con una sola frase con gancho",
    "usa una expresión coloquial y cercana, como un amigo",
};

// Entries must be in lower case, since gastadas() looks them up with words taken from lowered
// text.
const std::set<std::string> _COMUNES = {
    "a",       "al",      "algo",    "ahora", "aquí",   "asi",     "así",   "como",    "con",
    "contigo", "cual",    "cuando",  "de",    "del",    "desde",   "donde", "el",      "ella",
    "ellos",   "en",      "entre",   "era",   "es",     "esa",     "ese",   "eso",     "esta",
    "este",    "esto",    "están",   "estás", "fue",    "ha",      "hay",   "la",      "las",
    "le",      "les",     "lo",      "los",   "mas",    "más",     "me",    "mi",      "muy",
    "nos",     "nuestra", "nuestro", "o",     "para",   "pero",    "por",   "que",     "qué",
    "se",      "sea",     "ser",     "si",    "sí",     "sin",     "sobre", "su",      "sus",
    "te",      "tu",      "tú",      "tus",   "un",     "una",     "uno",   "unos",    "y",
    "ya",      "va",      "vamos",   "viene", "sigue",  "llega",   "suena", "sonando", "escuchando",
    "acaba",   "después", "tras",    "ritmo", "música", "canción", "tema",
};

namespace {

constexpr size_t TEXTOS_MAX = 12;
constexpr size_t TEXTOS_MIN = 6;
constexpr size_t HISTORIAL_MIRADO = 40;
constexpr size_t LARGO_MIN_HISTORIAL = 40;
constexpr size_t PALABRAS_MAX = 10;
constexpr size_t APERTURAS_MIRADAS = 8;
constexpr size_t APERTURAS_DICHAS = 4;

const Regex& palabra() {
    static const Regex r(R"(\w+)");
    return r;
}

// The texts to look at: the announcer's own, then the history's when there are few.
std::vector<std::string> textos_recientes() {
    std::vector<std::string> r;
    // The list is copied out, so the history file is read later without holding AUTO's lock.
    Json recientes = AUTO.con([](const EstadoAuto& a) { return a.textos; });
    if (recientes.is_array())
        for (size_t i = 0; i < recientes.size() && i < TEXTOS_MAX; ++i)
            if (auto t = texto_de(recientes[i], "texto"); !t.empty()) r.push_back(t);
    // Six texts of the announcer's own are enough. With only three, the history may add up to nine
    // more, looked for in its first 40 entries.
    if (r.size() >= TEXTOS_MIN) return r;
    Json h = leer_json("historial", Json::array());
    if (!h.is_array()) return r;
    for (size_t i = 0; i < h.size() && i < HISTORIAL_MIRADO && r.size() < TEXTOS_MAX; ++i) {
        const Json& e = h[i];
        // An entry with no "ok" field counts as aired; one whose "ok" is anything but true is
        // passed over.
        if (tiene(e, "ok") && campo(e, "ok") != true) continue;
        std::string t = texto_de(e, "texto");
        if (longitud(t) > LARGO_MIN_HISTORIAL && t.rfind("(", 0) != 0) r.push_back(t);
    }
    return r;
}

// Counts in how many texts a word appears, not how often it is said, and returns the most
// widespread first.
std::vector<std::string> gastadas(const std::vector<std::string>& textos,
                                  const std::set<std::string>& propias) {
    static const Regex larga(R"([a-záéíóúñü]{4,})");
    std::map<std::string, size_t> cuenta;
    std::vector<std::string> orden;  // the order in which the words were first counted
    for (const auto& t : textos) {
        std::set<std::string> vistas;
        const std::string bajo = minusculas(t);  // the matches point into it
        for (const auto& c : larga.todas(bajo)) {
            std::string w = c.grupo(0);
            // The insertion comes last, so it is reached just by words that may count, and a word
            // said three times in one text still adds one.
            if (_COMUNES.count(w) || propias.count(w) || !vistas.insert(w).second) continue;
            if (cuenta[w]++ == 0) orden.push_back(w);
        }
    }
    // A stable sort keeps words with equal counts in the order they were first met, so those from
    // the front of the list win the last of the ten places.
    std::stable_sort(orden.begin(), orden.end(), [&](const std::string& a, const std::string& b) {
        return cuenta[a] > cuenta[b];
    });
    // A quarter of the texts, but at least two: 12 texts ask for 3 appearances, while 6 would give
    // 1 and are raised to 2. A word found in a single text is therefore never called worn.
    size_t minimo = std::max<size_t>(2, textos.size() / 4);
    std::vector<std::string> r;
    for (const auto& w : orden)
        if (cuenta[w] >= minimo && r.size() < PALABRAS_MAX) r.push_back(w);
    return r;
}

std::vector<std::string> aperturas(const std::vector<std::string>& textos) {
    std::vector<std::string> r;
    std::set<std::string> vistas;
    for (size_t i = 0; i < textos.size() && i < APERTURAS_MIRADAS; ++i) {
        // An opening is the first three words joined by blanks, without their punctuation: "Hola,
        // Quito. Seguimos juntos" gives "Hola Quito Seguimos". Openings that differ only in case
        // are kept once, as first written.
        auto ps = palabra().todas(textos[i]);
        std::string a;
        // Written plainly: GCC 12 at -O3 takes the joined form for an oversized copy.
        for (size_t j = 0; j < ps.size() && j < 3; ++j) {
            if (j) a += ' ';
            a += ps[j].grupo(0);
        }
        if (!a.empty() && vistas.insert(minusculas(a)).second) r.push_back(a);
    }
    return r;
}

std::string unir(const std::vector<std::string>& partes, std::string_view sep) {
    std::string r;
    for (size_t i = 0; i < partes.size(); ++i) {
        if (i) r += sep;
        r += partes[i];
    }
    return r;
}

}  // namespace

std::string variedad(const Json& conf, std::string_view tipo, std::string_view previas,
                     std::string_view nombres) {
    std::vector<std::string> textos = textos_recientes();
    if (textos.empty()) {
        if (tipo == "identificacion") return "";
        // The draw covers indexes 1 to 9, which leaves out the angle about facts, so `previas`
        // need not be looked at here.
        return " Varía la forma de empezar: " + ANGULOS[1 + azar_indice(ANGULOS.size() - 1)] + ".";
    }

    std::set<std::string> propias;
    // Names are split into words and lowered to match what gastadas() compares: a station called
    // "Radio Sol" exempts "radio" and "sol" separately.
    for (const std::string& fuente : {minusculas(texto_de(conf, "emisora")), minusculas(nombres)})
        for (const auto& c : palabra().todas(fuente)) propias.insert(c.grupo(0));

    std::vector<std::string> palabras = gastadas(textos, propias);
    std::vector<std::string> inicios = aperturas(textos);

    std::vector<std::string> angulos;
    // This looks for the exact phrase, capital included, so a caller that words the ban
    // differently keeps the angle about facts. With it found, nine angles remain to choose from.
    bool sin_datos = previas.find("No incluyas datos") != std::string_view::npos;
    for (const auto& a : ANGULOS)
        if (!sin_datos || a.find("dato") == std::string::npos) angulos.push_back(a);

    std::string nota;
    if (tipo != "identificacion") nota += " Esta vez " + elegir(angulos) + ".";
    if (!palabras.empty())
        nota +=
            " Palabras que ya repetiste mucho y NO debes usar ahora: " + unir(palabras, ", ") + ".";
    if (!inicios.empty()) {
        std::vector<std::string> citadas;
        // Up to eight texts were looked at, but just the first four distinct openings are quoted,
        // which keeps the note short.
        for (size_t i = 0; i < inicios.size() && i < APERTURAS_DICHAS; ++i)
            citadas.push_back("«" + inicios[i] + "…»");
        nota += " No empieces como en las anteriores (" + unir(citadas, " / ") +
                "): usa otra estructura de frase.";
    }
    return nota;
}

}  // namespace ondivox
