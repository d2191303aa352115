// What the update endpoint offers and which offer the engine takes, against a fake endpoint.
#include <gtest/gtest.h>

#include "core/lectura.h"
#include "core/tiempo.h"
#include "core/version.h"
#include "platform/sistema.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/servidor_falso.h"
#include "tests/fakes/variable_entorno.h"
#include "update/actualizaciones.h"
#include "update/versiones.h"

namespace ondivox {
namespace {

using pruebas::PeticionRecibida;
using pruebas::RespuestaFalsa;
using pruebas::ServidorFalso;

// Has the form of a SHA-256 digest, 64 lowercase hexadecimal digits. No file is downloaded in
// these tests, so it does not have to match any content.
const std::string HUELLA(64, 'a');

using pruebas::Variable;

// A well-formed patch offer. The compatibility tag travels under the key "electron"; an installer
// carries none because it is not tied to the installed program.
Json parche(std::string version, std::string url = "https://descargas.ondivox.app/p.zip") {
    return Json{{"url", url},
                {"sha256", HUELLA},
                {"version", version},
                {"electron", COMPATIBILIDAD},
                {"tam", 1234}};
}
Json instalador(std::string version, std::string url = "https://ondivox.app/i.exe") {
    return Json{{"url", url}, {"sha256", HUELLA}, {"version", version}, {"tam", 99}};
}
// Works on a copy and replaces or adds top-level keys, so a case can spoil one field of a good
// offer. It cannot remove a key; cases that need that use erase.
Json con(Json j, const Json& cambios) {
    j.update(cambios);
    return j;
}
Json respuesta(Json p, Json i) {
    // The general version 7.0 differs on purpose from those of the offers, so a mix-up would show.
    // The flag "obligatoria" is the number 1, which the chosen offer has to turn into true.
    Json r{{"ok", true}, {"hay", true}, {"version", "7.0"}, {"obligatoria", 1}, {"notas", {"una"}}};
    // A null argument leaves the key out altogether, which differs from sending an empty object.
    if (!p.is_null()) r["parche"] = p;
    if (!i.is_null()) r["instalador"] = i;
    return r;
}

// Pieces are compared as numbers, so 6.10 is above 6.9. One bad piece makes the whole version
// zero, not just that piece: "6.x" is not above "0", although its 6 would be. Empty pieces, spaces
// and signs count as bad.
TEST(OrdenDeVersiones, compara_pieza_a_pieza_y_lo_que_no_es_numero_vale_cero) {
    struct Caso {
        const char *a, *b;
        bool mayor;
    } casos[] = {{"6.10", "6.9", true},  {"6.6.1", "6.6", true}, {"6.6", "6.6.1", false},
                 {"6.6", "6.6", false},  {"7", "6.99.99", true}, {"6.x", "0", false},
                 {"6.7", "6.x", true},   {"", "0", false},       {"6..7", "0.1", false},
                 {"6.7 ", "0.1", false}, {"-7", "0.1", false}};
    for (auto& c : casos) EXPECT_EQ(version_mayor(c.a, c.b), c.mayor) << c.a << " > " << c.b;
}

TEST(OrigenDeDescargas, solo_https_en_los_dominios_del_fabricante_o_sus_subdominios) {
    std::vector<std::string> dominios{"ondivox.app", "ejemplo.net"};
    // Scheme and host are compared without regard to case, and the host must be a listed domain or
    // end in a dot plus one. Text elsewhere in the address, such as the domain in the path or
    // before an "@", does not count.
    struct Caso {
        const char* url;
        bool bien;
    } casos[] = {
        {"https://ondivox.app/a", true},
        {"HTTPS://Descargas.ONDIVOX.app/a", true},
        {"https://a.b_c.d-e.ejemplo.net/x", true},
        {"http://ondivox.app/a", false},        // plain http
        {"https://ondivox.app", false},         // nothing after the host
        {"https://ondivox.app:8443/a", false},  // a port between host and "/"
        {"https://malo.com/ondivox.app/", false},
        {"https://ondivox.app.malo.com/a", false},
        {"https://xondivox.app/a", false},         // not a sub-domain
        {"https://usuario@ondivox.app/a", false},  // credentials
        {"https://.ondivox.app/a", false},         // an empty label
        {"https://a..ondivox.app/a", false},
        {"https://ondivox.app%2f@malo.com/a", false},
    };
    for (auto& c : casos) EXPECT_EQ(origen_permitido(c.url, dominios), c.bien) << c.url;
}

TEST(ElegirOferta, cada_caso_del_punto_de_actualizacion) {
    Variable dominios("ONDIVOX_ACTUALIZACION_DOMINIOS", "ondivox.app");
    struct Caso {
        const char* que;
        // Each candidate is judged on its own and the newest valid one wins, with the patch
        // preferred on a tie. A rejected patch 6.9 therefore still leaves the installer 6.7 as the
        // offer.
        Json cuerpo;
        const char* clase;  // nullptr: no offer
        const char* version;
    } casos[] = {
        {"los dos iguales: gana el parche", respuesta(parche("6.7"), instalador("6.7")), "parche",
         "6.7"},
        {"un instalador más nuevo gana", respuesta(parche("6.7"), instalador("6.8")), "instalador",
         "6.8"},
        {"6.10 es más nuevo que 6.9", respuesta(parche("6.10"), instalador("6.9")), "parche",
         "6.10"},
        {"otra etiqueta de compatibilidad",
         respuesta(con(parche("6.9"), {{"electron", "otra"}}), instalador("6.7")), "instalador",
         "6.7"},
        {"sin etiqueta",
         respuesta(
             [] {
                 Json p = parche("6.9");
                 // A patch without a compatibility tag is refused, just like one with the wrong
                 // tag.
                 p.erase("electron");
                 return p;
             }(),
             nullptr),
         nullptr, nullptr},
        {"parche por http", respuesta(parche("6.9", "http://ondivox.app/p.zip"), instalador("6.7")),
         "instalador", "6.7"},
        {"instalador en otro dominio",
         respuesta(nullptr, instalador("6.7", "https://otro.com/i.exe")), nullptr, nullptr},
        {"huella en mayúsculas",
         respuesta(con(parche("6.9"), {{"sha256", std::string(64, 'A')}}), nullptr), nullptr,
         nullptr},
        {"huella corta", respuesta(nullptr, con(instalador("6.7"), {{"sha256", "abc"}})), nullptr,
         nullptr},
        {"la versión que corre", respuesta(parche(VERSION), instalador(VERSION)), nullptr, nullptr},
        {"una versión más vieja", respuesta(parche("6.5"), instalador("5.9")), nullptr, nullptr},
        {"versión numérica, no texto", respuesta(con(parche("6.9"), {{"version", 6.9}}), nullptr),
         nullptr, nullptr},
        {"url que no es texto", respuesta(nullptr, con(instalador("6.7"), {{"url", 1}})), nullptr,
         nullptr},
        {"parche vacío", respuesta(Json::object(), instalador("6.7")), "instalador", "6.7"},
        {"hay falso", con(respuesta(parche("6.7"), nullptr), {{"hay", false}}), nullptr, nullptr},
        {"ok ausente",
         [] {
             Json r = respuesta(parche("6.7"), nullptr);
             // A missing "ok" makes the whole reply void, however good the offers in it are; the
             // text "true" in the next case does no better.
             r.erase("ok");
             return r;
         }(),
         nullptr, nullptr},
        {"ok como texto", con(respuesta(parche("6.7"), nullptr), {{"ok", "true"}}), nullptr,
         nullptr},
        {"no es un objeto", Json::array({1, 2}), nullptr, nullptr},
    };
    for (auto& c : casos) {
        // The function takes the raw reply body, so each case is turned into text first and
        // parsing is part of what is tested.
        Json o = _elegir_oferta(texto_json(c.cuerpo));
        if (!c.clase) {
            EXPECT_TRUE(o.is_null()) << c.que << ": " << o.dump();
            continue;
        }
        ASSERT_TRUE(o.is_object()) << c.que;
        EXPECT_EQ(o["clase"], c.clase) << c.que;
        EXPECT_EQ(o["version"], c.version) << c.que;
    }
    // The chosen record as the page sees it: the offer's own fields, then the added ones.
    Json o = _elegir_oferta(texto_json(respuesta(nullptr, instalador("6.7"))));
    Json esperada = instalador("6.7");
    // "ultima" is the general version of the reply, 7.0, while "version" keeps the offer's own
    // 6.7. "tengo" is the version now running.
    esperada.update(Json{{"clase", "instalador"},
                         {"ultima", "7.0"},
                         {"obligatoria", true},
                         {"notas", {"una"}},
                         {"tengo", VERSION}});
    EXPECT_EQ(o, esperada);
    Json sin_notas = respuesta(parche("6.7"), nullptr);
    // Both fields are optional in a reply, and their absence must still give the page an empty
    // list and false instead of missing keys.
    sin_notas.erase("notas");
    sin_notas.erase("obligatoria");
    o = _elegir_oferta(texto_json(sin_notas));
    EXPECT_EQ(o["notas"], Json::array());
    EXPECT_EQ(o["obligatoria"], false);
    // A body that cannot be parsed counts as no offer and does not throw.
    EXPECT_TRUE(_elegir_oferta("no es json").is_null());
}

// Fixture for whole questions to the endpoint. The fake server is declared first because the
// address variable needs its port. That address is plain http outside the download domain, which
// is fine here: the origin rule applies to the offered files, not to the question.
class Punto : public ::testing::Test {
  protected:
    ServidorFalso punto;
    Variable url{"ONDIVOX_ACTUALIZACION_URL", punto.url() + "/api/actualizacion"};
    Variable dominios{"ONDIVOX_ACTUALIZACION_DOMINIOS", "ondivox.app"};
    pruebas::EstadoLimpio limpio;
};

TEST_F(Punto, la_pregunta_lleva_app_version_etiqueta_y_agente) {
    punto.en("GET", "/api/actualizacion", RespuestaFalsa::json(respuesta(parche("6.7"), nullptr)));
    EXPECT_EQ(act_consultar()["clase"], "parche");
    auto p = punto.peticiones().at(0);
    EXPECT_EQ(p.parametro("app"), "ondivox");
    EXPECT_EQ(p.parametro("v"), VERSION);
    EXPECT_EQ(p.parametro("e"), COMPATIBILIDAD);
    EXPECT_EQ(p.cabecera("user-agent"), std::string("Ondivox/") + VERSION);
}

TEST_F(Punto, una_respuesta_fallida_no_es_oferta) {
    // The first reply holds a perfectly good offer with status 500, so the status alone has to
    // disqualify it. The others are a page that is not JSON and a connection that breaks.
    for (auto r : {RespuestaFalsa::json(respuesta(parche("6.7"), nullptr), 500),
                   RespuestaFalsa::texto("<html>mantenimiento</html>"), RespuestaFalsa::cortar()}) {
        punto.en("GET", "/api/actualizacion", r);
        EXPECT_TRUE(act_consultar().is_null());
    }
    // Now the connection itself is refused, which must also end as no offer rather than as an
    // exception.
    punto.rechazar();
    EXPECT_TRUE(act_consultar().is_null());
}

TEST_F(Punto, una_revision_durante_una_actualizacion_no_cambia_la_oferta) {
    TiempoDePrueba t(1'800'000'000);
    punto.en("GET", "/api/actualizacion", RespuestaFalsa::json(respuesta(parche("6.7"), nullptr)));
    EXPECT_EQ(act_revisar()["version"], "6.7");
    EXPECT_EQ(act_publico()["info"]["version"], "6.7");
    EXPECT_EQ(act_publico()["revisado"], 1'800'000'000.0);

    {
        std::lock_guard g(ACT_LOCK);
        // Pretends that a download is under way without starting a worker. The lock is needed
        // because this state is shared with the update code's threads.
        ACT.estado = "descargando";
    }
    punto.en("GET", "/api/actualizacion", RespuestaFalsa::json(respuesta(parche("6.8"), nullptr)));
    t.reloj.avanzar(60);
    // The check returns what the endpoint says now, 6.8, but the stored offer stays at 6.7, since
    // the running update works from it. The time of the check does move on, by the 60 seconds
    // advanced.
    EXPECT_EQ(act_revisar()["version"], "6.8");
    Json pub = act_publico();
    EXPECT_EQ(pub["info"]["version"], "6.7");
    EXPECT_EQ(pub["revisado"], 1'800'000'060.0);
    // A second start while one runs starts nothing.
    act_iniciar();
    EXPECT_EQ(act_publico()["estado"], "descargando");

    {
        std::lock_guard g(ACT_LOCK);
        ACT.estado.clear();
    }
    punto.en("GET", "/api/actualizacion", RespuestaFalsa::json(Json{{"ok", true}, {"hay", false}}));
    // With no update running, the same check does replace the stored offer, here with null, and
    // that is why the start below is refused.
    EXPECT_TRUE(act_revisar().is_null());
    EXPECT_TRUE(act_publico()["info"].is_null());
    try {
        act_iniciar();
        ADD_FAILURE() << "started without an offer";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No hay actualización.");
    }
    // The whole record is compared: the refused start throws to its caller but leaves state,
    // progress and error untouched. The check time is still 60 seconds after the start, as the
    // clock has not moved since.
    EXPECT_EQ(act_publico(), (Json{{"info", nullptr},
                                   {"estado", ""},
                                   {"progreso", 0},
                                   {"total", 0},
                                   {"error", ""},
                                   {"version", VERSION},
                                   {"revisado", 1'800'000'060.0}}));
}

}  // namespace
}  // namespace ondivox
