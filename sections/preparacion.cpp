/*
 * Turns a section key into spoken text and its audio file, by one of three paths. The announcer's
 * own segments go to its composer, or to the writer put in its place by usar_intervencion. A
 * listener's greeting is voiced, or its recording is used. The rest gather their data and go
 * through redactar_seccion; where a section's own list or topic is empty, SinDatos is raised
 * before the writer is called. Rotation positions live in PROG, and the replacement writer has a
 * mutex of its own.
 */
#include "sections/preparacion.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "announcer/intervencion.h"
#include "announcer/personas.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "sections/estado_prog.h"
#include "sections/saludos.h"
#include "service/voz.h"

namespace ondivox {

const std::array<std::string, 12> SIGNOS = {"Aries",     "Tauro",       "Géminis", "Cáncer",
                                            "Leo",       "Virgo",       "Libra",   "Escorpio",
                                            "Sagitario", "Capricornio", "Acuario", "Piscis"};

namespace {

// A key listed here goes straight to del_locutor and never reaches the later branches of
// preparar_seccion.
const std::set<std::string> DEL_LOCUTOR = {"presentar", "clima", "noticias", "identificacion",
                                           "efemerides"};
constexpr size_t LARGO_TEMA = 160;
constexpr long long UMBRAL_LLUVIA = 70;

std::mutex m_intervencion;  // guards intervencion
Intervencion intervencion;

bool con_texto(const Json& v) {
    return v.is_string() && !v.get_ref<const std::string&>().empty();
}

// Returns a reference, so the fallback must be static: a local array would be gone by the time the
// caller loops over it.
const Json& lista_de(const Json& conf) {
    static const Json vacia = Json::array();
    const Json& l = campo(conf, "lista");
    return l.is_array() ? l : vacia;
}

// Reads a rotation position and moves it on in one step: two preparations at once never
// read the same entry. The entry starts at 0 on first use.
template <typename F>
long long girar(const char* clave, F siguiente) {
    return PROG.con([&](EstadoProg& p) {
        long long i = p.rot[clave];
        // `siguiente` runs under PROG's mutex, so it must stay short. The position moves before
        // the section is written: a preparation that fails later, or is only a test, has still
        // used its turn.
        p.rot[clave] = siguiente(i);
        return i;
    });
}

Seccion del_locutor(const std::string& seg, const Json& conf) {
    Intervencion f;
    {
        // Copied under the mutex and called outside it: a long preparation does not hold up
        // usar_intervencion, and a replacement cannot destroy the function while it runs.
        std::lock_guard l(m_intervencion);
        f = intervencion;
    }
    if (f) {
        auto [t, ruta] = f(true, seg, conf);
        return {t, ruta, Json::object()};
    }
    Intervenida hecha = intervencion_auto(true, seg, conf.is_object() ? conf : Json::object());
    return {hecha.texto, hecha.ruta, Json::object()};
}

Seccion saludo(const Json& conf, const Json& ajustes) {
    auto candidatos = _saludos_por_leer(lista_saludos());
    if (candidatos.empty())
        throw SinDatos("no hay saludos por leer (los marcados «Revisar» esperan tu aprobación).");
    const Json& s = candidatos.front();
    long long id = entero(campo(s, "id")).value_or(0);
    std::string t =
        con_texto(campo(s, "texto_ia")) ? texto_de(s, "texto_ia") : texto_de(s, "mensaje");
    std::string ruta;
    // The recording is used when the section asks for it and the greeting has one, or when there
    // is no text at all. In the second case there is a recording, because _saludos_por_leer drops
    // greetings that have neither.
    if ((verdadero(campo(conf, "usar_audio")) && verdadero(campo(s, "audio"))) || t.empty()) {
        ruta = texto_de_ruta(bajar_saludo(id));
        if (t.empty()) t = "(audio del oyente)";
    } else {
        Locutor loc = _locutor_de(conf, ajustes);
        std::string modo = texto_de(conf, "modo");
        HABLA.nombre.clear();  // the listener's words, read by nobody in particular
        // An unset mode counts as "entre"; only "despues" turns the last argument off.
        ruta = generar_voz(t, loc.voz_id, loc.intencion, loc.ganancia, "audios",
                           (modo.empty() ? "entre" : modo) != "despues");
    }
    // emitir_segmento marks the greeting as aired through this `saludo_id`; without it the
    // greeting would stay pending and be picked again.
    return {t, ruta, Json{{"saludo_id", id}, {"texto", t}}};
}

}  // namespace

void usar_intervencion(Intervencion f) {
    std::lock_guard l(m_intervencion);
    // A preparation already under way keeps the copy it took; later ones see the new writer.
    intervencion = std::move(f);
}

std::vector<Json> _saludos_por_leer(const Json& respuesta) {
    std::vector<Json> r;
    const Json& lista = campo(respuesta, "saludos");
    if (!lista.is_array()) return r;
    for (const Json& s : lista) {
        if (texto_de(s, "estado") != "pendiente") continue;
        if (con_texto(campo(s, "texto_ia")) || con_texto(campo(s, "mensaje")) ||
            verdadero(campo(s, "audio")))
            r.push_back(s);
    }
    std::stable_sort(r.begin(), r.end(), [](const Json& a, const Json& b) {
        return entero(campo(a, "id")).value_or(0) < entero(campo(b, "id")).value_or(0);
    });
    return r;
}

std::string _oyentes_de_hoy(const Json& lista, const std::string& mmdd) {
    std::string r;
    if (!lista.is_array()) return r;
    for (const Json& e : lista) {
        std::string fecha = texto_de(e, "fecha");
        std::string nombre = recortar(texto_de(e, "nombre"));
        // The size is tested first because the subtraction would wrap around for a date shorter
        // than `mmdd`. Only the ending is compared, so a date with or without its year matches
        // "05-14".
        if (nombre.empty() || fecha.size() < mmdd.size() ||
            fecha.compare(fecha.size() - mmdd.size(), mmdd.size(), mmdd) != 0)
            continue;
        std::string de = recortar(texto_de(e, "de"));
        if (!de.empty()) nombre += " (de parte de " + de + ")";
        if (!r.empty()) r += ", ";
        r += nombre;
    }
    return r;
}

std::vector<Json> _avisos_vigentes(const Json& lista, const std::string& hoy) {
    std::vector<Json> r;
    if (!lista.is_array()) return r;
    for (const Json& a : lista) {
        if (recortar(texto_de(a, "texto")).empty()) continue;
        // Only a literal false switches a notice off; one without `activo` stays in force.
        if (campo(a, "activo") == false) continue;
        const Json& hasta = campo(a, "hasta");
        // Comparing as text follows the calendar because both dates are YYYY-MM-DD. A notice still
        // airs on its last day: within one month, with `hoy` on day 10, an end on day 09 is
        // dropped and one on day 10 is kept. Without `hasta` it has no end.
        if (verdadero(hasta) && texto(hasta) < hoy) continue;
        r.push_back(a);
    }
    return r;
}

Seccion preparar_seccion(const std::string& seg, const Json& conf, const Json& ajustes) {
    if (DEL_LOCUTOR.count(seg)) return del_locutor(seg, conf);
    if (seg == "saludos") return saludo(conf, ajustes);

    if (seg == "cumple_oyentes") {
        std::string nombres = _oyentes_de_hoy(lista_de(conf), now().formato("%m-%d"));
        if (nombres.empty()) throw SinDatos("hoy no cumple años ningún oyente de la lista.");
        return redactar_seccion(seg, "cumple_oyentes", conf, ajustes,
                                Json{{"instrucciones", nombres}});
    }
    if (seg == "avisos") {
        auto vigentes = _avisos_vigentes(lista_de(conf), now().fecha());
        if (vigentes.empty()) throw SinDatos("no hay avisos vigentes.");
        const auto n = static_cast<long long>(vigentes.size());
        // The stored position is reduced by the present count, as the list may have shrunk since.
        // With 2 notices and 5 stored, entry 1 is read and 2 is stored; the next turn reads entry
        // 0.
        long long i = girar("avisos", [n](long long r) { return r % n + 1; }) % n;
        return redactar_seccion(
            seg, "aviso", conf, ajustes,
            Json{{"instrucciones", recortar(texto_de(vigentes[static_cast<size_t>(i)], "texto"))}});
    }
    // Three neighbouring signs a turn: position 0 gives Aries, Tauro and Géminis and stores 3;
    // position 9 gives the last three and stores 0, so four turns cover all twelve.
    if (seg == "horoscopo") {
        auto i = static_cast<size_t>(
            girar("horoscopo", [](long long r) { return (r % 12 + 3) % 12; }) % 12);
        std::string signos = SIGNOS[i] + ", " + SIGNOS[(i + 1) % 12] + " y " + SIGNOS[(i + 2) % 12];
        return redactar_seccion(seg, "horoscopo", conf, ajustes, Json{{"instrucciones", signos}});
    }
    if (seg == "lluvia") {
        // Missing, unreadable and 0 all end as the default, so a threshold of 0 cannot be set.
        long long umbral = entero(campo(conf, "umbral")).value_or(0);
        return redactar_seccion(seg, "lluvia", conf, ajustes,
                                Json{{"umbral", umbral == 0 ? UMBRAL_LLUVIA : umbral}});
    }
    if (seg == "futbol") {
        const Json& ligas = campo(conf, "ligas");
        return redactar_seccion(seg, "futbol", conf, ajustes,
                                Json{{"ligas", verdadero(ligas) ? ligas : Json::array({"ecu.1"})}});
    }
    if (seg == "tema") {
        // The shift's topic wins over the section's own. Both are trimmed before the test, so a
        // topic made of spaces counts as missing.
        std::string tema = recortar(texto(campo(turno_vigente(now(), ajustes).registro, "tema")));
        if (tema.empty()) tema = recortar(texto(campo(conf, "tema")));
        if (tema.empty()) throw SinDatos("este turno no tiene «Tema del programa».");
        return redactar_seccion(
            seg, "libre", conf, ajustes,
            Json{{"instrucciones",
                  "Habla del tema del programa: " + cortar(tema, LARGO_TEMA) +
                      ". Comparte un comentario o un dato interesante y actual sobre ese tema, "
                      "breve y con entusiasmo, sin inventar cifras, nombres ni resultados."}});
    }
    // Any other key doubles as the writer's kind and is not checked here; the scheduler and the
    // page's routes test it with es_seccion beforehand.
    return redactar_seccion(seg, seg, conf, ajustes);
}

}  // namespace ondivox
