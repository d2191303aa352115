// The page's test of the automatic announcer over HTTP.
#include "announcer/rutas_auto.h"

#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/rutas.h"
#include "tests/api/servidor_en_marcha.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/servicio_falso.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

// The test request makes a real intervention, with text, audio file and a step of the rotation,
// but leaves the history empty because nothing went on air.
TEST(RutaAutoProbar, hace_una_intervencion_sin_aire_y_avanza_la_rotacion) {
    EstadoLimpio limpio;
    ServidorEnMarcha s;
    ServicioFalso servicio;
    Json c = cfg();
    c["emisora"] = "Radio Sol";
    // With presentar off and a single segment on, the rotation has one possible result, so the
    // kind of text requested below is certain.
    c["auto"]["segmentos"] = {{"presentar", false}, {"identificacion", true}};
    guardar_cfg(c);
    servicio.redactar("Estás escuchando Radio Sol.");
    // A body that is not JSON is kept as a JSON string, so a failed assertion can still show it.
    auto pedir = [&] {
        RespuestaCruda r = crudo(s.puerto(), peticion(s.puerto(), "POST", "/api/auto/probar"));
        return Contestacion{r.estado, analizar_json(r.cuerpo).value_or(Json(r.cuerpo))};
    };

    Contestacion r = pedir();
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(r.cuerpo["texto"], "Estás escuchando Radio Sol.");
    fs::path archivo = ruta_de_texto(texto(r.cuerpo["archivo"]));
    EXPECT_TRUE(fs::exists(archivo));
    EXPECT_EQ(archivo.parent_path(), DIRS.at("audios"));
    // The url is built from the file's name alone, while archivo carries the whole path on disk.
    EXPECT_EQ(r.cuerpo["url"], "/media/audios/" + texto_de_ruta(archivo.filename()));
    EXPECT_EQ(servicio.cuerpos("/api/redactar").back()["tipo"], "identificacion");
    EstadoAuto a = AUTO.copia();
    EXPECT_EQ(a.rot, 1);
    ASSERT_EQ(a.textos.size(), 1u);
    EXPECT_EQ(a.textos[0]["pista"], "Identificación");
    // The busy mark must be down again once the request ends, since the second request below
    // depends on being able to start.
    EXPECT_FALSE(a.trabajando);
    EXPECT_EQ(leer_json("historial", Json::array()), Json::array());

    // A failure of the writer that is no outage reaches the page as it is.
    servicio.en("/api/redactar", ServicioFalso::fallo(400, "Cuota agotada"));
    r = pedir();
    EXPECT_EQ(r.estado, 400);
    // Status and message both come from the writer's failure, with nothing added around them.
    EXPECT_EQ(r.cuerpo, (Json{{"detail", "Cuota agotada"}}));
}

}  // namespace
}  // namespace ondivox::pruebas
