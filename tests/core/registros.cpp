/*
 * Tests the display names of segments and the items waiting to go on air. Pendiente::crear builds
 * an item and a_json() turns it into the record that readers get. PENDIENTES is one list shared by
 * the whole process: writers change it and its items inside con(), and readers take a JSON copy
 * with copia().
 */
#include "core/registros.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/reloj.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox {
namespace {

TEST(Registros, nombre_de_segmento_o_la_clave_misma) {
    EXPECT_EQ(nombre_seg("futbol"), "Fútbol");
    EXPECT_EQ(nombre_seg("cancion"), "Historia de la canción");
    EXPECT_EQ(nombre_seg("hola"), "hola");
    EXPECT_EQ(nombre_seg(""), "");
    // An unknown key comes back as itself, so a programme segment without a name of its own would
    // fail here.
    for (auto& s : SEGMENTOS_PROG) EXPECT_NE(nombre_seg(s), s) << s;
}

TEST(Registros, pendiente_nuevo) {
    pruebas::AlmacenDePrueba a;
    TiempoDePrueba t;
    std::string texto;
    // 300 characters of two bytes each; the item keeps the first 120 characters, which are 240
    // bytes.
    for (int i = 0; i < 300; ++i) texto += "ñ";
    auto p = Pendiente::crear("Locución", texto, "mitad", std::nullopt, "Ana");
    EXPECT_TRUE(Regex("[0-9a-f]{8}").completa(p->id)) << p->id;
    EXPECT_EQ(p->texto, cortar(texto, 120));
    EXPECT_EQ(p->modo, "A mitad de la canción");
    EXPECT_EQ(p->desde, now().hhmmss());
    // A new item shows falta, url and locutor even when null, but leaves out cancelado, pista and
    // resto until they are set, as the second item does below.
    EXPECT_EQ(texto_json(p->a_json()),
              "{\"id\": \"" + p->id + "\", \"tipo\": \"Locución\", \"texto\": \"" + p->texto +
                  "\", \"modo\": \"A mitad de la canción\", \"desde\": \"" + p->desde +
                  "\", \"falta\": null, \"url\": null, \"locutor\": \"Ana\"}");

    auto q = Pendiente::crear("Efecto", "x", "a mi manera", "/media/audios/x.mp3", "");
    EXPECT_EQ(q->modo, "a mi manera");
    q->falta = 12;
    q->cancelado = true;
    q->pista = "C:\\m\\a.mp3";
    q->resto = 450;
    Json j = q->a_json();
    std::vector<std::string> claves;
    for (auto it = j.begin(); it != j.end(); ++it) claves.push_back(it.key());
    EXPECT_EQ(claves, (std::vector<std::string>{"id", "tipo", "texto", "modo", "desde", "falta",
                                                "url", "locutor", "cancelado", "pista", "resto"}));
    EXPECT_EQ(j["url"], "/media/audios/x.mp3");
    EXPECT_EQ(j["falta"], 12);
}

// A copy taken while a worker appends and removes items sees each item whole or not at all.
TEST(Registros, la_copia_de_pendientes_ve_cada_item_entero) {
    pruebas::AlmacenDePrueba a;
    std::atomic<bool> fin{false};
    std::thread trabajador([&] {
        for (int i = 0; i < 2000; ++i) {
            auto p = Pendiente::crear("Locución", "x", "entre", std::nullopt, "");
            // The item enters the list before its fields are filled, all within one con() call. A
            // copy taken between those steps would show falta still null and fail the reader's
            // checks.
            PENDIENTES.con([&](auto& items) {
                items.push_back(p);
                p->falta = 5;
                p->pista = "pista";
                p->resto = 100;
            });
            // Items are compared as pointers, so this removes the very item added above.
            PENDIENTES.con([&](auto& items) { std::erase(items, p); });
        }
        fin = true;
    });
    while (!fin)
        for (auto& item : PENDIENTES.copia()) {
            ASSERT_EQ(item["falta"], 5);
            ASSERT_EQ(item["resto"], 100);
        }
    trabajador.join();
    EXPECT_TRUE(PENDIENTES.copia().empty());
}

}  // namespace
}  // namespace ondivox
