// Whole-file reads and the atomic replacement that every store write ends with.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sistema.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

TEST(Archivos, una_lectura_nunca_ve_medio_archivo_ni_estorba_el_reemplazo) {
    CarpetaTemporal t;
    fs::path destino = t.ruta() / "config.json";
    const std::string a(200'000, 'a'), b(100'000, 'b');
    escribir(destino, a);

    std::atomic<bool> fin = false;
    std::atomic<int> reemplazos = 0;
    std::string fallo;
    std::thread escritor([&] {
        try {
            for (int i = 0; !fin; ++i) {
                fs::path tmp = t.ruta() / "config.json.tmp";
                escribir(tmp, i % 2 ? a : b);
                plataforma::reemplazar_archivo(tmp, destino);
                ++reemplazos;
            }
        } catch (const std::exception& e) {
            fallo = e.what();
        }
    });
    int malas = 0;
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0;
         i < 3000 && (reemplazos < 200 || i < 300) && std::chrono::steady_clock::now() < limite;
         ++i) {
        auto leido = plataforma::leer_archivo(destino);
        if (!leido || (*leido != a && *leido != b)) ++malas;
    }
    fin = true;
    escritor.join();
    EXPECT_EQ(fallo, "");
    EXPECT_EQ(malas, 0);
    EXPECT_GT(reemplazos, 0);
}

TEST(Archivos, lo_que_falta_no_se_lee_ni_se_pone) {
    CarpetaTemporal t;
    EXPECT_EQ(plataforma::leer_archivo(t.ruta() / "nada.json"), std::nullopt);
    escribir(t.ruta() / "vacio", "");
    EXPECT_EQ(plataforma::leer_archivo(t.ruta() / "vacio"), "");

    escribir(t.ruta() / "destino", "queda");
    EXPECT_THROW(plataforma::reemplazar_archivo(t.ruta() / "nada.tmp", t.ruta() / "destino"),
                 fs::filesystem_error);
    EXPECT_EQ(leer(t.ruta() / "destino"), "queda");
}

}  // namespace
}  // namespace ondivox::pruebas
