/*
 * Checks when the engine may end by itself: the last page ping must be more than 45 s old and no
 * automatic job may be active. Time is passed in as a number, so nothing waits.
 */
#include "api/vigilante.h"

#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/estado_limpio.h"

namespace ondivox::pruebas {
namespace {

TEST(Vigilante, termina_sin_pagina_y_sin_trabajo_automatico) {
    AlmacenDePrueba almacen;
    EstadoLimpio limpio;
    ULTIMO_PING = 1000;
    EXPECT_FALSE(_debe_terminar(1045));  // strictly more than 45 s
    EXPECT_TRUE(_debe_terminar(1045.5));

    struct {
        const char* nombre;
        std::function<void()> encender;
    } trabajos[] = {
        {"locutor", [] { cambiar_cfg([](Json& c) { c["auto"]["activo"] = true; }); }},
        {"hora", [] { cambiar_cfg([](Json& c) { c["hora"]["activo"] = true; }); }},
        {"turnos", [] { cambiar_cfg([](Json& c) { c["turnos"]["activo"] = true; }); }},
        {"anuncio",
         [] {
             // One active ad among inactive ones is enough to count as work.
             guardar_json("anuncios", Json::array({{{"activo", false}}, {{"activo", true}}}));
         }},
        {"sección",
         [] {
             cambiar_cfg([](Json& c) { c["programacion"]["cualquiera"] = {{"activo", true}}; });
         }},
    };
    for (auto& t : trabajos) {
        SCOPED_TRACE(t.nombre);
        // Both stores are reset, or the job switched on in the previous round would hide a missing
        // check.
        guardar_cfg(CFG_DEF);
        guardar_json("anuncios", Json::array({{{"activo", false}}}));
        EXPECT_FALSE(segundo_plano_activo());
        t.encender();
        EXPECT_TRUE(segundo_plano_activo());
        // The ping is 4000 s old here, so only the job prevents the end.
        EXPECT_FALSE(_debe_terminar(5000));
    }
}

}  // namespace
}  // namespace ondivox::pruebas
