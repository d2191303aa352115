#include "api/redaccion.h"

#include <gtest/gtest.h>

#include "announcer/personas.h"
#include "tests/api/servidor_en_marcha.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/hora_estacion.h"
#include "tests/fakes/servicio_falso.h"

namespace ondivox::pruebas {
namespace {

// The persona's own voice goes with the request, never its id; what the writer says of the
// time of day is put right for the station's hour.
TEST(Redactar, con_el_contexto_de_la_persona_y_la_hora_corregida) {
    EstadoLimpio limpio;
    TiempoDePrueba t;
    ServidorEnMarcha s;
    ServicioFalso servicio;
    ir_a_la_hora(t.reloj, 22, 0);
    Json ana = guardar_persona({{"nombre", "Ana"}, {"personalidad", "cercana y alegre"}});
    servicio.redactar("Buenos días a todos los oyentes.");

    auto r =
        crudo(s.puerto(), peticion(s.puerto(), "POST", "/api/redactar", true, {},
                                   Json({{"persona_id", ana["id"]}, {"tipo", "libre"}}).dump()));
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    Json respuesta = Json::parse(r.cuerpo);
    EXPECT_EQ(respuesta["texto"], "Buenas noches a todos los oyentes.");
    Json pedido = Json::parse(servicio.peticiones().back().cuerpo);
    EXPECT_FALSE(pedido.contains("persona_id"));
    EXPECT_EQ(pedido["tipo"], "libre");
    EXPECT_EQ(pedido["personalidad"], "cercana y alegre");

    // The service down: its message reaches the page.
    servicio.en("/api/redactar", RespuestaFalsa::json({{"detail", "Sin cuota"}}, 500));
    auto caido = crudo(s.puerto(), peticion(s.puerto(), "POST", "/api/redactar", true, {}, "{}"));
    EXPECT_EQ(caido.estado, 400);
}

}  // namespace
}  // namespace ondivox::pruebas
