// Choosing among the voices that Windows carries, on made-up lists: under Wine there are none.
#include <gtest/gtest.h>

#include "voz/voces_sistema.h"

namespace ondivox::voz {
namespace {

using plataforma::VozDelSistema;

TEST(VocesDelSistema, cada_id_habla_con_la_voz_que_le_toca) {
    // The last field is a Windows language id, whose low bits give the language and whose high
    // bits give the country. 0x409 is English; the three others share the Spanish 0x0a.
    std::vector<VozDelSistema> todas = {{"ZIRA", "Microsoft Zira", "mujer", 0x409},
                                        {"SABINA", "Microsoft Sabina", "mujer", 0x080a},
                                        {"HELENA", "Microsoft Helena", "mujer", 0x0c0a},
                                        {"PABLO", "Microsoft Pablo", "hombre", 0x040a}};
    auto espanolas = solo_espanolas(todas);
    ASSERT_EQ(espanolas.size(), 3u);
    // Filtering keeps the order of the list, which the choice of a voice below relies on.
    EXPECT_EQ(espanolas[0].id, "SABINA");
    EXPECT_EQ(idioma_de(0x080a), "es-419");
    EXPECT_EQ(idioma_de(0x540a), "es-419");  // United States
    EXPECT_EQ(idioma_de(0x040a), "es");

    std::vector<VozDelSistema> solo_mexico = {espanolas[0]}, ninguna;
    struct Caso {
        // This is a reference, so the lists are named variables that outlive the loop.
        const std::vector<VozDelSistema>& voces;
        const char* pedida;
        const char* habla;
    };
    // An exact id wins. A language takes the first voice that matches, so "es" gives HELENA and
    // not PABLO, and falls back to another Spanish voice if there is none. An empty answer means
    // that no voice here can serve the request.
    for (auto c : std::vector<Caso>{{espanolas, "PABLO", "PABLO"},
                                    {espanolas, "es", "HELENA"},
                                    {espanolas, "es-419", "SABINA"},
                                    {solo_mexico, "es", "SABINA"},  // any Spanish one
                                    {espanolas, "ZIRA", ""},        // not Spanish
                                    {espanolas, "es+f3", ""},       // espeak-ng's, not here
                                    {ninguna, "es-419", ""}}) {
        SCOPED_TRACE(c.pedida);
        EXPECT_EQ(voz_para(c.voces, c.pedida), c.habla);
    }
}

TEST(VocesDelSistema, cada_indicacion_suena_distinta_en_la_escala_de_windows) {
    EXPECT_EQ(locucion_de(Entonacion{}).velocidad, 0);
    EXPECT_EQ(locucion_de(Entonacion{}).tono, 0);
    // Starting with the neutral pair makes every indication differ from the plain voice as well as
    // from the others. Rate and pitch are whole numbers on a short scale, where two close
    // intonations could round to the same pair.
    std::vector<std::pair<int, int>> vistas = {{0, 0}};
    for (const char* i : {"alegre", "serio", "suave", "enérgico", "calmado"}) {
        SCOPED_TRACE(i);
        auto l = locucion_de(entonacion_de(i));
        EXPECT_TRUE(l.velocidad >= -10 && l.velocidad <= 10 && l.tono >= -10 && l.tono <= 10);
        for (auto& v : vistas) EXPECT_NE(std::make_pair(l.velocidad, l.tono), v);
        vistas.emplace_back(l.velocidad, l.tono);
    }
    // The extreme rate of 500 would fall outside the scale of -10 to 10, so it has to stop at 10.
    EXPECT_EQ(locucion_de(Entonacion{500, 100, 50, 0}).velocidad, 10);  // kept on SAPI's scale
}

}  // namespace
}  // namespace ondivox::voz
