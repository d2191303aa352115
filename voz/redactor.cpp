/*
 * Writes short radio texts from templates, without a language model. The request's kind selects
 * one writer, which takes its facts from the request itself, from the weather service, from news
 * feeds or from the fixed lists below. When the facts are missing a writer generally throws
 * SinDatosVoz with a reason in Spanish, so that nothing invented goes on air. Weather requests
 * first turn the city into coordinates, which are remembered for the life of the process behind a
 * mutex.
 */
#include "voz/redactor.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "core/azar.h"
#include "core/lectura.h"
#include "core/texto.h"
#include "core/url.h"
#include "platform/http.h"
#include "voz/titulares.h"

namespace ondivox::voz {

namespace {

using Lista = std::vector<std::string>;

// What the writer said lately: a choice that the request's `evitar` already holds is left out
// while another is possible.
std::string elegir_nuevo(const Lista& opciones, const Json& evitar) {
    Lista libres;
    for (auto& o : opciones) {
        bool dicho = false;
        if (evitar.is_array())
            for (auto& e : evitar)
                if (e.is_string() && e.get<std::string>().find(o) != std::string::npos)
                    dicho = true;
        if (!dicho) libres.push_back(o);
    }
    // Once every option has been said, the choice is made among all of them again, so elegir does
    // not get an empty list because of `evitar`.
    return elegir(libres.empty() ? opciones : libres);
}

// Returns an empty string on success and otherwise the reason, which callers put in brackets in
// their own message. `destino` changes only on success, and then holds a JSON object.
std::string pide_json(const std::string& url, Json& destino) {
    plataforma::PeticionHttp p;
    p.url = url;
    p.espera_conexion = 8;
    p.espera_respuesta = 12;
    p.limite_cuerpo = 2 * 1024 * 1024;
    p.cabeceras = {{"User-Agent", "ondivox-voz"}};
    try {
        auto r = plataforma::http_pedir(p);
        if (r.estado != 200) return "respondió " + std::to_string(r.estado);
        auto v = es_utf8(r.cuerpo) ? analizar_json(r.cuerpo) : std::nullopt;
        if (!v || !v->is_object()) return "la respuesta no es JSON";
        destino = std::move(*v);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// ---- weather ------------------------------------------------------------------------------

struct Lugar {
    double latitud, longitud;
    std::string nombre;
};

// Held only around the map itself, not during the request, so a slow geocoder does not block
// requests for cities already known.
std::mutex LUGARES_M;
std::map<std::string, Lugar> LUGARES;  // the city of each request, found once

Lugar buscar_lugar(const std::string& ciudad, const std::string& pais, const Json& ajustes) {
    // The key ignores case: "Lima" with "pe" and "LIMA" with "PE" both give "lima|PE". The country
    // is part of it because cities in different countries share names.
    std::string clave = minusculas(ciudad) + "|" + mayusculas(pais);
    {
        std::lock_guard l(LUGARES_M);
        if (auto it = LUGARES.find(clave); it != LUGARES.end()) return it->second;
    }
    std::vector<std::pair<std::string, std::string>> q = {
        {"name", ciudad}, {"count", "1"}, {"language", "es"}, {"format", "json"}};
    if (!pais.empty()) q.push_back({"countryCode", mayusculas(pais)});
    Json r;
    std::string fallo =
        pide_json(texto_de(ajustes, "geocodificacion_url") + "/v1/search" + consulta(q), r);
    // Failures leave by exception before the map is written, so a city that was not found is asked
    // for again next time.
    if (!fallo.empty()) throw SinDatosVoz("no se pudo buscar la ciudad (" + fallo + ")");
    const Json& res = campo(r, "results");
    if (!res.is_array() || res.empty()) throw SinDatosVoz("no se encontró la ciudad " + ciudad);
    auto la = numero(campo(res[0], "latitude")), lo = numero(campo(res[0], "longitude"));
    // Tests presence, not value, because 0 is a valid latitude or longitude.
    if (!la || !lo) throw SinDatosVoz("la ciudad " + ciudad + " no tiene coordenadas");
    Lugar lugar{*la, *lo, texto_de(res[0], "name", ciudad)};
    std::lock_guard l(LUGARES_M);
    // Two requests for a new city may both get here; the later one just overwrites the entry.
    LUGARES[clave] = lugar;
    return lugar;
}

struct Tiempo {
    std::string ciudad;
    // Each value is absent when the service did not give it, and the writers test each one before
    // speaking of it.
    std::optional<double> actual, maxima, minima, viento, lluvia;
    std::optional<long long> codigo;
};

// Daily values arrive as an array with one entry per day and current ones as a plain number; both
// are read here. [21.5] and 21.5 give 21.5.
std::optional<double> primero(const Json& v) {
    if (v.is_array() && !v.empty()) return numero(v[0]);
    return numero(v);
}

Tiempo consultar_tiempo(const Json& datos, const Json& ajustes) {
    std::string ciudad = recortar(texto_de(datos, "ciudad"));
    if (ciudad.empty()) throw SinDatosVoz("no hay ciudad configurada para el clima");
    Lugar l = buscar_lugar(ciudad, recortar(texto_de(datos, "pais")), ajustes);
    char lat[32], lon[32];
    // Four decimals place a point to within some eleven metres, ample for a city: -12.04637
    // becomes -12.0464.
    std::snprintf(lat, sizeof lat, "%.4f", l.latitud);
    std::snprintf(lon, sizeof lon, "%.4f", l.longitud);
    std::string q =
        consulta({{"latitude", lat},
                  {"longitude", lon},
                  {"current", "temperature_2m,weather_code,wind_speed_10m,relative_humidity_2m"},
                  {"daily",
                   "weather_code,temperature_2m_max,temperature_2m_min,"
                   "precipitation_probability_max"},
                  {"timezone", "auto"},
                  {"forecast_days", "1"}});
    Json r;
    std::string fallo = pide_json(texto_de(ajustes, "meteo_url") + "/v1/forecast" + q, r);
    if (!fallo.empty()) throw SinDatosVoz("no se pudo consultar el clima (" + fallo + ")");
    Tiempo t;
    // The city is spoken as the request wrote it, not as the geocoder spells it.
    t.ciudad = ciudad;
    const Json& c = campo(r, "current");
    const Json& d = campo(r, "daily");
    t.actual = numero(campo(c, "temperature_2m"));
    t.viento = numero(campo(c, "wind_speed_10m"));
    // The sky of this moment comes first; the code for the whole day serves only when there is no
    // current one.
    if (auto k = primero(campo(c, "weather_code")))
        t.codigo = std::llround(*k);
    else if (auto k2 = primero(campo(d, "weather_code")))
        t.codigo = std::llround(*k2);
    t.maxima = primero(campo(d, "temperature_2m_max"));
    t.minima = primero(campo(d, "temperature_2m_min"));
    t.lluvia = primero(campo(d, "precipitation_probability_max"));
    // A minimum alone does not count, as texto_clima has no sentence for it. With a current
    // temperature or a maximum there is always something to say.
    if (!t.actual && !t.maxima) throw SinDatosVoz("el servicio del clima no dio temperaturas");
    return t;
}

// Reads the WMO weather codes that Open-Meteo uses. Codes outside the listed groups, such as 60,
// give an empty string, and the weather text then leaves the sky out.
std::string cielo(long long codigo) {
    if (codigo == 0) return "cielo despejado";
    // Zero has already returned, so this covers 1 and 2.
    if (codigo <= 2) return "cielo parcialmente nublado";
    if (codigo == 3) return "cielo cubierto";
    if (codigo == 45 || codigo == 48) return "niebla";
    if (codigo >= 51 && codigo <= 57) return "llovizna";
    if (codigo >= 61 && codigo <= 67) return "lluvia";
    if (codigo >= 71 && codigo <= 77) return "nieve";
    if (codigo >= 80 && codigo <= 82) return "chubascos";
    if (codigo == 85 || codigo == 86) return "chubascos de nieve";
    if (codigo >= 95 && codigo <= 99) return "tormenta eléctrica";
    return "";
}

// Spells the sign and the singular as words for the voice. Rounding comes first: 21.6 gives "22
// grados", -0.6 gives "menos un grado" and -0.4 gives "0 grados", with no minus before a zero.
std::string grados(double g) {
    long long n = std::llround(g);
    if (n == 1 || n == -1) return (n < 0 ? "menos un" : "un") + std::string(" grado");
    return (n < 0 ? "menos " + std::to_string(-n) : std::to_string(n)) + " grados";
}

// Builds the text from up to three parts: the present or, without a current temperature, the day's
// sky; then the maximum with or without the minimum; then the rain.
std::string texto_clima(const Tiempo& t, const Json& evitar) {
    std::string estado = t.codigo ? cielo(*t.codigo) : "";
    std::string frase;
    if (t.actual) {
        Lista inicio = {"En {ciudad} tenemos ahora {grados}", "Ahora mismo {ciudad} marca {grados}",
                        "El termómetro en {ciudad} indica {grados}"};
        frase = rellenar(elegir_nuevo(inicio, evitar),
                         {{"ciudad", t.ciudad}, {"grados", grados(*t.actual)}});
        // Closes the sentence in both cases, since the openings carry no full stop.
        frase += estado.empty() ? "." : ", con " + estado + ".";
    } else {
        frase = "Así está el día en " + t.ciudad + (estado.empty() ? "." : ": " + estado + ".");
    }
    if (t.maxima && t.minima)
        frase += " Para hoy se espera una máxima de " + grados(*t.maxima) + " y una mínima de " +
                 grados(*t.minima) + ".";
    else if (t.maxima)
        frase += " La máxima de hoy llegará a " + grados(*t.maxima) + ".";
    if (t.lluvia) {
        // The limits apply to the rounded figure, the one that is spoken: 59.5 becomes 60 and
        // brings the umbrella, 29.4 becomes 29 and is not mentioned.
        long long p = std::llround(*t.lluvia);
        if (p >= 60)
            frase += " La probabilidad de lluvia es de " + std::to_string(p) +
                     " por ciento: no olvides el paraguas.";
        else if (p >= 30)
            frase += " Hay un " + std::to_string(p) + " por ciento de probabilidad de lluvia.";
    }
    return frase;
}

std::string texto_lluvia(const Tiempo& t, const Json& datos) {
    long long umbral = entero(campo(datos, "umbral")).value_or(70);
    // A zero or negative threshold counts as not set; otherwise every forecast would pass as a
    // warning.
    if (umbral <= 0) umbral = 70;
    if (!t.lluvia) throw SinDatosVoz("el servicio del clima no dio la probabilidad de lluvia");
    long long p = std::llround(*t.lluvia);
    // Too little rain is reported as an exception, so no warning is aired. A figure equal to the
    // threshold does warn: with 70, a probability of 69.5 rounds to 70 and passes, while 69.4
    // stops here.
    if (p < umbral)
        throw SinDatosVoz("no se espera lluvia (" + std::to_string(p) + " % de probabilidad)");
    return "Atención, " + t.ciudad + ": hoy hay un " + std::to_string(p) +
           " por ciento de probabilidad de lluvia. Si vas a salir, lleva paraguas.";
}

// ---- headlines ----------------------------------------------------------------------------

Lista leer_feeds(const Json& feeds) {
    Lista todos;
    if (!feeds.is_array()) return todos;
    int pedidos = 0;
    for (auto& f : feeds) {
        // The limit counts requests, not entries: blank or non-HTTP entries do not use it up, but
        // a feed that fails does. With the two time limits below it bounds how long a news text
        // can take.
        if (!f.is_string() || pedidos >= 5) continue;
        std::string url = recortar(f.get<std::string>());
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) continue;
        ++pedidos;
        plataforma::PeticionHttp p;
        p.url = url;
        p.espera_conexion = 8;
        p.espera_respuesta = 12;
        p.seguir_redirecciones = true;
        p.limite_cuerpo = 4 * 1024 * 1024;
        p.cabeceras = {{"User-Agent", "ondivox-voz"}};
        try {
            auto r = plataforma::http_pedir(p);
            if (r.estado != 200) continue;
            auto t = titulares_de(r.cuerpo);
            // The first three of each feed: the newest.
            for (size_t i = 0; i < t.size() && i < 3; ++i) todos.push_back(t[i]);
        } catch (const std::exception&) {
            // One unreachable feed leaves the others.
        }
    }
    return todos;
}

std::string texto_noticias(const Json& datos) {
    // Separates a station without feeds from feeds that gave nothing, which is reported further
    // down.
    if (!campo(datos, "feeds").is_array() || campo(datos, "feeds").empty())
        throw SinDatosVoz("no hay fuentes de noticias configuradas");
    Lista todos = leer_feeds(datos["feeds"]);
    const Json& evitar = campo(datos, "evitar");
    Lista nuevos;
    // Headlines already taken, in lower case, so that the same one from two feeds is read once
    // even when its capitals differ.
    std::set<std::string> vistos;
    for (auto& t : todos) {
        bool dicho = false;
        if (evitar.is_array())
            for (auto& e : evitar)
                if (e.is_string() && e.get<std::string>().find(t) != std::string::npos)
                    dicho = true;
        // insert reports false in `second` for a headline already there. One that was said lately
        // is never inserted, as the first test fails before it.
        if (!dicho && vistos.insert(minusculas(t)).second) nuevos.push_back(t);
    }
    if (nuevos.empty())
        throw SinDatosVoz(todos.empty() ? "las fuentes de noticias no dieron titulares"
                                        : "no hay titulares nuevos");
    // Keeps feed order: when the first feed has three new headlines, they fill the text and later
    // feeds wait until those have been said.
    if (nuevos.size() > 3) nuevos.resize(3);
    // Adds a full stop unless the headline closes itself: "Sube el pan" gains one, "¿Sube el pan?"
    // stays. Looking at the last byte is enough, because in UTF-8 no byte of a longer character
    // equals these three signs.
    auto punto = [](std::string t) {
        t = recortar(t);
        if (!t.empty() && std::string(".!?").find(t.back()) == std::string::npos) t += ".";
        return t;
    };
    std::string s =
        elegir(
            Lista{"En las noticias: ", "Estos son los titulares: ", "Te contamos lo que pasa: "}) +
        punto(nuevos[0]);
    // The second headline follows a comma, so its first letter is lowered; the third follows a
    // colon and keeps its own.
    if (nuevos.size() > 1) s += " Además, " + minuscula_primera(punto(nuevos[1]));
    if (nuevos.size() > 2) s += " Y también: " + punto(nuevos[2]);
    return s;
}

// ---- own lists ----------------------------------------------------------------------------

const Lista FRASES = {
    "El que madruga, Dios lo ayuda: empezar temprano abre más puertas.",
    "Poco a poco se llega lejos: la constancia vale más que la prisa.",
    "No hay mal que por bien no venga: de los tropiezos también se aprende.",
    "Más vale tarde que nunca: nunca es tarde para empezar algo bueno.",
    "Querer es poder: las ganas mueven montañas.",
    "Camarón que se duerme se lo lleva la corriente: hay que estar atentos.",
    "Al mal tiempo, buena cara: el ánimo también se contagia.",
    "Quien tiene un amigo tiene un tesoro: cuida a los tuyos.",
    "Haz el bien sin mirar a quién: la bondad no pide nada a cambio.",
    "Cada día es una nueva oportunidad para hacer las cosas mejor.",
    "Una sonrisa cuesta poco y vale mucho: regálala hoy.",
    "Lo que bien empieza, bien acaba: dale un buen comienzo a tu día.",
    "En la unión está la fuerza: juntos todo es más fácil.",
    "Agua que no has de beber, déjala correr: suelta lo que no te toca.",
    "Dime con quién andas y te diré quién eres: rodéate de buena gente.",
    "Las palabras amables abren más puertas que las llaves.",
};

// Entries start in lower case and have no full stop, because each is placed between "Aries: " and
// ".".
const Lista PRONOSTICOS = {
    "hoy es un buen día para terminar lo que dejaste pendiente",
    "la paciencia será tu mejor aliada en las próximas horas",
    "una conversación sincera puede aclarar muchas cosas",
    "date un momento para ti y recarga energías",
    "las buenas noticias pueden llegar de donde menos esperas",
    "cuida tus gastos y piensa antes de comprar",
    "es momento de escuchar más y hablar menos",
    "tu buen ánimo contagiará a quienes te rodean",
    "un pequeño cambio en tu rutina te traerá frescura",
    "confía en tu intuición para decidir",
    "alguien cercano necesita tu apoyo: tiende la mano",
    "el trabajo en equipo te abrirá caminos",
};

// This order is also the order in which the signs are read out, whatever the order in the request.
const Lista SIGNOS = {"Aries", "Tauro",    "Géminis",   "Cáncer",      "Leo",     "Virgo",
                      "Libra", "Escorpio", "Sagitario", "Capricornio", "Acuario", "Piscis"};

std::string texto_horoscopo(const std::string& pedidos) {
    Lista signos;
    // Both sides lose case and accents before the search, so "GEMINIS" and "Géminis" match alike.
    std::string p = minusculas(sin_acentos(pedidos));
    for (auto& s : SIGNOS)
        if (p.find(minusculas(sin_acentos(s))) != std::string::npos) signos.push_back(s);
    if (signos.empty()) throw SinDatosVoz("no se indicaron signos para el horóscopo");
    // A working copy from which each forecast drawn is removed, so two signs in one text do not
    // share one. The twelve entries are just enough for all twelve signs.
    Lista libres = PRONOSTICOS;
    std::string s = "Veamos lo que dicen los astros.";
    for (auto& signo : signos) {
        size_t i = azar_indice(libres.size());
        s += " " + signo + ": " + libres[i] + ".";
        libres.erase(libres.begin() + static_cast<long>(i));
        // Refills when the last one is taken, so that a further draw never has an empty range,
        // even if the list becomes shorter than the signs.
        if (libres.empty()) libres = PRONOSTICOS;
    }
    return s;
}

std::string texto_cumpleanios(const std::string& nombres, const Json& datos) {
    if (nombres.empty()) throw SinDatosVoz("no hay cumpleañeros hoy");
    std::string emisora = recortar(texto_de(datos, "emisora"));
    std::string s = elegir(Lista{"Hoy celebramos el cumpleaños de ", "Un saludo muy especial para ",
                                 "Felicitamos en su día a "}) +
                    nombres + ". ¡Muchas felicidades";
    // Closes the exclamation opened above, with or without a station name.
    s += emisora.empty() ? "!" : " de parte de toda la familia de " + emisora + "!";
    return s;
}

std::string texto_aviso(const std::string& aviso) {
    if (aviso.empty()) throw SinDatosVoz("el aviso no tiene texto");
    std::string t = aviso;
    // The empty notice has been refused above, so there is a last character to look at. The notice
    // itself is otherwise left unchanged.
    if (std::string(".!?").find(t.back()) == std::string::npos) t += ".";
    return elegir(Lista{"Un aviso para la comunidad: ", "Atención, comunidad: ",
                        "Les compartimos este aviso: "}) +
           t;
}

std::string texto_cancion(const Json& datos, const std::string& tipo) {
    // Introducing a song reads the fields of the next one ("sig_"); any other kind reads those of
    // the song playing.
    std::string artista =
        recortar(texto_de(datos, tipo == "presentar" ? "sig_artista" : "artista"));
    std::string titulo = recortar(texto_de(datos, tipo == "presentar" ? "sig_titulo" : "titulo"));
    // Without a title the artist is left out as well and a neutral line is returned, so a song
    // request does not fail for missing data.
    if (titulo.empty()) return "Seguimos con más música.";
    std::string s = (tipo == "presentar" ? "Ahora viene " : "Estás escuchando ") +
                    std::string("«") + titulo + "»";
    if (!artista.empty()) s += ", de " + artista;
    return s + ".";
}

}  // namespace

// Cuts the fixed lead and returns what follows it: the names, the notice or the signs. The lead
// must match byte for byte; otherwise the whole trimmed text is returned, and a notice would be
// aired with its instruction in front.
std::string datos_de_instrucciones(const std::string& instrucciones) {
    // The engine's fixed leads for the kinds whose instructions carry data.
    static const Lista GUIAS = {
        "Solo felicita a las personas indicadas; no hables de otros temas.",
        "Solo lee el aviso de la comunidad con sus datos, sin cambiarlos; no agregues otros temas.",
        "Solo el horóscopo de los signos indicados, uno tras otro, sin repetir muletillas entre "
        "signo y signo; menciona el momento del día una sola vez, al inicio; nada de otros temas.",
    };
    std::string t = recortar(instrucciones);
    for (auto& g : GUIAS)
        if (t.rfind(g, 0) == 0) return recortar(t.substr(g.size()));
    return t;
}

// Chooses the writer by kind. A branch either fills the text or throws, so the reply at the end
// always comes from a writer that finished.
Json redactar_propio(const Json& datos, const Json& ajustes) {
    std::string tipo = recortar(texto_de(datos, "tipo"));
    // Worked out for every kind but used only by horoscopes, birthdays and notices, whose data
    // travels inside the instructions.
    std::string propios = datos_de_instrucciones(texto_de(datos, "instrucciones"));
    const Json& evitar = campo(datos, "evitar");
    std::string texto;
    if (tipo == "presentar" || tipo == "cancion") {
        texto = texto_cancion(datos, tipo);
    } else if (tipo == "identificacion") {
        std::string emisora = recortar(texto_de(datos, "emisora"));
        texto =
            emisora.empty() ? "Sigues en tu radio favorita." : "Estás escuchando " + emisora + ".";
    } else if (tipo == "clima") {
        texto = texto_clima(consultar_tiempo(datos, ajustes), evitar);
    } else if (tipo == "lluvia") {
        texto = texto_lluvia(consultar_tiempo(datos, ajustes), datos);
    } else if (tipo == "noticias") {
        texto = texto_noticias(datos);
    } else if (tipo == "frase") {
        // A phrase still found whole in a recent text is passed over: after "La frase del día:
        // Querer es poder: las ganas mueven montañas." the other fifteen remain.
        texto = "La frase del día: " + elegir_nuevo(FRASES, evitar);
    } else if (tipo == "horoscopo") {
        texto = texto_horoscopo(propios);
    } else if (tipo == "cumple_oyentes") {
        texto = texto_cumpleanios(propios, datos);
    } else if (tipo == "aviso" || tipo == "avisos") {
        texto = texto_aviso(propios);
    } else if (tipo == "efemerides" || tipo == "cumple_artistas" || tipo == "futbol") {
        // These kinds are named apart from unknown ones so that the reason says what is lacking: a
        // source of real facts.
        throw SinDatosVoz("el redactor propio no tiene una fuente de datos reales para esto");
    } else {
        throw SinDatosVoz("el redactor propio no escribe textos libres sin datos");
    }
    return Json{{"texto", texto}, {"motor", REDACTOR_PROPIO}};
}

}  // namespace ondivox::voz
