/*
 * Tests what log() keeps under "historial". Each case gets a data folder of its own from
 * AlmacenDePrueba, adds entries with log() and reads them back through historial(), where the
 * newest entry is at index 0. The cases cover the stored fields and their defaults, the limit of
 * 400 entries, a file of the wrong shape, the cutting of long texts, the labels of modes, and
 * several threads writing at once.
 */
#include "core/historial.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/almacen.h"
#include "core/reloj.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox {
namespace {

using pruebas::AlmacenDePrueba;
using pruebas::leer;

Json historial() {
    return leer_json("historial", nullptr);
}

TEST(Historial, la_primera_entrada_crea_el_archivo_con_sus_campos_en_orden) {
    AlmacenDePrueba a;
    TiempoDePrueba t;
    log("Locución", "Hola", "entre", false, "No salió");
    Json h = historial();
    ASSERT_TRUE(h.is_array());
    ASSERT_EQ(h.size(), 1u);
    // Comparing the whole text checks the order of the keys too. The hour can be compared exactly
    // because the test clock stands still between log() and now().
    EXPECT_EQ(texto_json(h[0]),
              "{\"hora\": \"" + now().formato("%Y-%m-%d %H:%M:%S") +
                  "\", \"tipo\": \"Locución\", \"texto\": \"Hola\", \"modo\": "
                  "\"Entre canciones, sin cortes\", \"ok\": false, \"error\": \"No salió\"}");
    // Here the last three arguments are left out: the mode is stored as "", ok as true and the
    // error as "".
    log("Efecto", "");
    EXPECT_EQ(historial()[0]["modo"], "");
    EXPECT_EQ(historial()[0]["ok"], true);
    EXPECT_EQ(historial()[0]["error"], "");
}

TEST(Historial, la_entrada_401_deja_fuera_la_mas_antigua) {
    AlmacenDePrueba a;
    Json h = Json::array();
    // Filled newest first, "399" at index 0 down to "0" at index 399, so the list is exactly full.
    // The new entry moves all of them down one place and "0" drops off, which leaves "1" last.
    for (int i = 399; i >= 0; --i)
        h.push_back({{"hora", ""}, {"tipo", "t"}, {"texto", std::to_string(i)}});
    guardar_json("historial", h);
    log("Locución", "nueva");
    h = historial();
    ASSERT_EQ(h.size(), 400u);
    EXPECT_EQ(h[0]["texto"], "nueva");
    EXPECT_EQ(h[1]["texto"], "399");
    EXPECT_EQ(h[399]["texto"], "1");
}

TEST(Historial, un_archivo_danado_empieza_de_nuevo) {
    AlmacenDePrueba a;
    pruebas::escribir(a.raiz() / "historial.json", "{\"no\": \"es una lista\"}");
    log("Locución", "x");
    EXPECT_EQ(historial().size(), 1u);
}

TEST(Historial, textos_y_errores_se_cortan_por_caracteres_y_se_escriben_tal_cual) {
    AlmacenDePrueba a;
    std::string largo;
    for (int i = 0; i < 500; ++i) largo += "áé✓";  // 1500 characters, 2 + 2 + 3 bytes each group
    std::string error(300, 'e');
    // "ñ" takes the place of two bytes, so the text has 300 bytes but 299 characters. A cut at 200
    // bytes would leave 199 characters and fail below.
    error.replace(0, 2, "ñ");
    log("Locución", largo, "", false, error);
    Json e = historial()[0];
    EXPECT_EQ(longitud(e["texto"].get<std::string>()), 1000u);
    EXPECT_EQ(e["texto"], cortar(largo, 1000));
    EXPECT_EQ(longitud(e["error"].get<std::string>()), 200u);
    std::string archivo = leer(a.raiz() / "historial.json");
    EXPECT_NE(archivo.find("áé✓áé✓"), std::string::npos);
    EXPECT_EQ(archivo.find("\\u"), std::string::npos);
}

TEST(Historial, el_modo_se_guarda_como_etiqueta_o_como_vino) {
    AlmacenDePrueba a;
    struct Caso {
        Json modo, guardado;
    };
    // A known key becomes its label; a label, an unknown text, null or a number is stored
    // unchanged, with its JSON type.
    for (const Caso& k :
         {Caso{"entre", "Entre canciones, sin cortes"},
          Caso{"despues", "Como pista, después de la canción"}, Caso{"", ""},
          Caso{nullptr, nullptr}, Caso{"a mano", "a mano"},
          Caso{"Entre canciones, sin cortes", "Entre canciones, sin cortes"}, Caso{3, 3}}) {
        log("Locución", "x", k.modo);
        EXPECT_EQ(historial()[0]["modo"], k.guardado) << k.modo;
    }
}

TEST(Historial, escritores_a_la_vez_no_pierden_entradas) {
    AlmacenDePrueba a;
    std::vector<std::thread> hilos;
    for (int h = 0; h < 8; ++h)
        hilos.emplace_back([h] {
            // 8 threads of 25 entries make 200, below the limit of 400, so a missing entry can
            // only be a lost write. Each text is unique, so the set also shows repeats.
            for (int i = 0; i < 25; ++i)
                log("Locución", std::to_string(h) + "-" + std::to_string(i));
        });
    for (auto& t : hilos) t.join();
    Json hist = historial();
    ASSERT_EQ(hist.size(), 200u);
    std::set<std::string> vistos;
    for (auto& e : hist) vistos.insert(e["texto"].get<std::string>());
    EXPECT_EQ(vistos.size(), 200u);
}

}  // namespace
}  // namespace ondivox
