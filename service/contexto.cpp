/*
 * Builds the record for the writer in layers: station settings and persona first, then the
 * caller's fields over them, then what the shift on air adds. The kinds that con_nota() accepts
 * also get the time rule and the note of variedad() at the end of their instructions. That order
 * matters, since the note is cut to the room the earlier additions leave. The shift and the note
 * steps each catch their own standard exceptions, so a failure there costs an addition and not the
 * request.
 */
#include "service/contexto.h"

#include <exception>

#include "core/destinos.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/texto.h"
#include "core/url.h"
#include "service/variedad.h"

namespace ondivox {

namespace {

constexpr size_t FEEDS_MAX = 5;
constexpr size_t EVITAR = 4;
constexpr size_t LARGO_TEMA = 160;
// The writer takes instructions of about this many characters; the note gets what is left.
constexpr long long LARGO_INSTRUCCIONES = 590;
constexpr long long HUECO_MIN = 60;

bool con_nota(const std::string& tipo) {
    return tipo == "presentar" || tipo == "cancion" || tipo == "identificacion";
}

// Each part is encoded on its own, so the & and = between them stay separators. The words "liga"
// with country "EC" search for "liga when:1d", with gl as EC and ceid as EC:es-419.
std::string busqueda_noticias(const std::string& palabras, const std::string& pais) {
    return destinos::noticias() + "/rss/search?q=" + codificar_formulario(palabras + " when:1d") +
           "&hl=es-419&gl=" + codificar_formulario(pais) +
           "&ceid=" + codificar_formulario(pais + ":es-419");
}

// The note cut to `hueco` characters, back to its last full stop.
std::string ajustar(const std::string& nota, size_t hueco) {
    if (longitud(nota) <= hueco) return nota;
    std::string c = cortar(nota, hueco);
    // Going back to a full stop drops the sentence that the cut broke, so the writer gets whole
    // ones.
    auto punto = c.rfind('.');
    if (punto == std::string::npos) return c + ".";
    return c.substr(0, punto) + ".";
}

}  // namespace

Json _feeds_turno(const Json& lista, const std::string& pais_conf) {
    std::string pais = mayusculas(recortar(pais_conf));
    if (pais.empty()) pais = "EC";
    Json r = Json::array();
    if (!lista.is_array()) return r;
    for (const auto& e : lista) {
        // The list is measured after blanks are dropped, so a blank entry takes none of the five
        // places.
        if (r.size() >= FEEDS_MAX) break;
        std::string t = recortar(texto(e));
        if (t.empty()) continue;
        r.push_back(t.rfind("http", 0) == 0 ? t : busqueda_noticias(t, pais));
    }
    return r;
}

Json datos_ia(const Json& conf, const Json& extra, const Json& persona, const Json& turno) {
    Momento n = now();
    Json evitar = Json::array();
    Json textos = AUTO.con([](const EstadoAuto& a) { return a.textos; });
    if (textos.is_array())
        for (size_t i = 0; i < textos.size() && i < EVITAR; ++i)
            evitar.push_back(texto_de(textos[i], "texto"));
    const Json& feeds = campo(conf, "feeds");

    Json d = Json::object();
    d["ciudad"] = campo(conf, "ciudad");
    d["pais"] = tiene(conf, "pais") ? campo(conf, "pais") : Json("EC");
    d["feeds"] = feeds.is_null() ? Json::array() : feeds;
    d["personalidad"] = texto(campo(persona, "personalidad"));
    d["frases"] = texto(campo(persona, "frases"));
    d["hora"] = n.hhmm();
    d["fecha"] = n.fecha();
    d["evitar"] = evitar;
    if (extra.is_object())
        for (const auto& [k, v] : extra.items()) d[k] = v;

    const std::string tipo = texto_de(d, "tipo");
    if (turno.is_object()) {
        try {
            // `extra` is asked for feeds because `d` already holds the station's: the shift's list
            // replaces those, but not feeds the caller chose.
            const Json& suyos = campo(turno, "feeds");
            if (suyos.is_array() && !suyos.empty() && !verdadero(campo(extra, "feeds")))
                d["feeds"] = _feeds_turno(suyos, texto(campo(conf, "pais")));
            std::string tema = texto(campo(turno, "tema"));
            if (!tema.empty() && tipo == "identificacion")
                d["instrucciones"] = recortar("Estás en el programa: " + cortar(tema, LARGO_TEMA) +
                                              ". " + texto(campo(d, "instrucciones")));
        } catch (const std::exception&) {
            // A shift record of an unexpected shape adds nothing more.
        }
    }
    if (!con_nota(tipo)) return d;

    if (verdadero(campo(campo(conf, "hora"), "activo")))
        d["instrucciones"] =
            recortar(texto(campo(d, "instrucciones")) + " No menciones la hora ni los minutos.");

    try {
        std::string base = texto(campo(d, "instrucciones"));
        // Signed, so instructions over the limit give a negative room and not a huge one. With 200
        // characters written, 390 are left for the note; with 530, the 60 left are not above
        // HUECO_MIN and no note is made.
        long long hueco = LARGO_INSTRUCCIONES - static_cast<long long>(longitud(base));
        if (hueco > HUECO_MIN) {
            std::string nombres;
            for (const char* k : {"artista", "titulo", "sig_artista", "sig_titulo"}) {
                if (!nombres.empty()) nombres += ' ';
                nombres += texto(campo(d, k));
            }
            std::string nota =
                ajustar(variedad(conf, tipo, base, nombres), static_cast<size_t>(hueco));
            d["instrucciones"] = recortar(base + nota);
        }
    } catch (const std::exception&) {
        // Without a note the request still goes out.
    }
    return d;
}

}  // namespace ondivox
