/*
 * Tests the fake server that other tests rely on, using the program's own HTTP client as the other
 * end. Answers are set by method and path, or by a default responder, and each request received is
 * kept for inspection. The last test makes it late, silent, cut off and unreachable in turn, and
 * checks which failure the client reports.
 */
#include "tests/fakes/servidor_falso.h"

#include <gtest/gtest.h>

#include "platform/http.h"

namespace ondivox::pruebas {
namespace {

using plataforma::ErrorHttp;
using plataforma::FalloHttp;

// The same limit covers connecting and waiting for the reply, so a test can shorten both with one
// number.
plataforma::PeticionHttp pedido(const ServidorFalso& f, const std::string& ruta,
                                double espera = 5) {
    plataforma::PeticionHttp p;
    p.url = f.url() + ruta;
    p.espera_conexion = espera;
    p.espera_respuesta = espera;
    return p;
}

TEST(ServidorFalso, responde_y_anota_cada_peticion) {
    ServidorFalso f;
    f.en("POST", "/api/tts", RespuestaFalsa::json({{"ok", true}}));
    // The query is kept apart from the path and decoded on reading: "+" becomes a space and
    // "%C3%AD" becomes "í".
    auto p = pedido(f, "/api/tts?voz=Lucia&texto=buenos+d%C3%ADas");
    p.metodo = "POST";
    p.cabeceras = {{"X-Maquina", "m1"}};
    p.cuerpo = R"({"texto": "hola"})";
    auto r = plataforma::http_pedir(p);
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo, R"({"ok": true})");
    EXPECT_EQ(r.cabecera("content-type"), "application/json; charset=utf-8");

    // A path with no answer set gets a 404 but is still recorded, as the count below shows.
    auto otra = plataforma::http_pedir(pedido(f, "/otra"));
    EXPECT_EQ(otra.estado, 404);

    auto vistas = f.peticiones();
    ASSERT_EQ(vistas.size(), 2u);
    EXPECT_EQ(vistas[0].metodo, "POST");
    EXPECT_EQ(vistas[0].ruta, "/api/tts");
    EXPECT_EQ(vistas[0].parametro("voz"), "Lucia");
    EXPECT_EQ(vistas[0].parametro("texto"), "buenos días");
    EXPECT_EQ(vistas[0].cabecera("x-maquina"), "m1");
    EXPECT_EQ(vistas[0].cuerpo, R"({"texto": "hola"})");
    EXPECT_EQ(vistas[1].ruta, "/otra");
}

TEST(ServidorFalso, un_respondedor_ve_la_peticion) {
    ServidorFalso f;
    f.por_defecto([](const PeticionRecibida& p) {
        // The byte order mark and the final line break must reach the client untouched.
        return RespuestaFalsa::texto("\xef\xbb\xbf<Info action=\"" + p.parametro("action") +
                                     "\"/>\r\n");
    });
    auto r = plataforma::http_pedir(pedido(f, "/?pass=x&action=playbackinfo"));
    EXPECT_EQ(r.cuerpo, "\xef\xbb\xbf<Info action=\"playbackinfo\"/>\r\n");
}

TEST(ServidorFalso, se_porta_mal_como_los_pares_reales) {
    ServidorFalso f;
    f.en("GET", "/lento", RespuestaFalsa::texto("tarde").con_demora(1));
    f.en("GET", "/mudo", RespuestaFalsa::callar());
    f.en("GET", "/corta", RespuestaFalsa::cortar());

    for (const char* ruta : {"/lento", "/mudo"}) {
        SCOPED_TRACE(ruta);
        try {
            // 0.3 s is less than the 1 s delay, so the late answer and the missing one look the
            // same to the client.
            plataforma::http_pedir(pedido(f, ruta, 0.3));
            ADD_FAILURE() << "answered";
        } catch (const ErrorHttp& e) {
            EXPECT_EQ(e.fallo, FalloHttp::sin_respuesta);
        }
    }
    EXPECT_THROW(plataforma::http_pedir(pedido(f, "/corta")), ErrorHttp);
    // The same path answers once the limit exceeds its delay.
    EXPECT_EQ(plataforma::http_pedir(pedido(f, "/lento", 5)).cuerpo, "tarde");

    f.rechazar();
    try {
        plataforma::http_pedir(pedido(f, "/lento"));
        ADD_FAILURE() << "answered";
    } catch (const ErrorHttp& e) {
        // A refused connection is reported differently from a reply that never comes.
        EXPECT_EQ(e.fallo, FalloHttp::sin_conexion);
    }
    f.reanudar();
    // The 404 is a real answer, so the server is reachable again.
    EXPECT_EQ(plataforma::http_pedir(pedido(f, "/otra")).estado, 404);
}

}  // namespace
}  // namespace ondivox::pruebas
