#include "api/efectos.h"

#include <gtest/gtest.h>

#include "core/almacen.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox::pruebas {
namespace {

std::string ids() {
    std::string r;
    for (auto& e : leer_json("efectos", Json::array())) r += e.value("id", "?");
    return r;
}

TEST(GuardarEfectos, campos_y_orden) {
    AlmacenDePrueba almacen;
    guardar_json("efectos", Json::array({{{"id", "a"}, {"nombre", "Aplauso"}, {"volumen", 100}},
                                         {{"id", "b"}},
                                         {{"id", "c"}},
                                         {{"id", "d"}},
                                         {{"id", "e"}}}));
    guardar_efectos({{"id", "a"}, {"volumen", 40}, {"nivel_musica", nullptr}, {"otro", 1}});
    Json a = leer_json("efectos", Json::array())[0];
    EXPECT_EQ(a.dump(),
              Json({{"id", "a"}, {"nombre", "Aplauso"}, {"volumen", 40}, {"nivel_musica", nullptr}})
                  .dump());

    struct {
        Json orden;
        const char* queda;
    } casos[] = {
        {{"d", "b"}, "dbace"},            // the two named first, the rest in their earlier order
        {{"a", "x", "a", "e"}, "aedbc"},  // a repeated id counts at its last place
        {"abc", "aedbc"},                 // not a list: no change of order
    };
    for (auto& c : casos) {
        guardar_efectos({{"id", ""}, {"orden", c.orden}});
        EXPECT_EQ(ids(), c.queda) << c.orden;
    }
}

TEST(ModoEfecto, de_la_salida) {
    for (auto [salida, modo] : std::vector<std::pair<Json, const char*>>{{"encima", "ahora_encima"},
                                                                         {"corta", "ahora_corta"},
                                                                         {"pausa", "ahora_pausa"},
                                                                         {"pc", "ahora_encima"},
                                                                         {nullptr, "ahora_encima"}})
        EXPECT_EQ(modo_efecto(salida), modo) << salida;
}

}  // namespace
}  // namespace ondivox::pruebas
