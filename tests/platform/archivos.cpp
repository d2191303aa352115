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

// A read that fails is not a missing file: a caller about to write the file back must know.
TEST(Archivos, lo_que_existe_y_no_se_puede_leer_no_es_lo_que_falta) {
    CarpetaTemporal t;
    std::error_code ec;
    EXPECT_EQ(plataforma::leer_archivo(t.ruta() / "nada.json", ec), std::nullopt);
    EXPECT_FALSE(ec);
    EXPECT_EQ(plataforma::leer_archivo(t.ruta() / "otra" / "nada.json", ec), std::nullopt);
    EXPECT_FALSE(ec);
    fs::create_directory(t.ruta() / "carpeta.json");
    EXPECT_EQ(plataforma::leer_archivo(t.ruta() / "carpeta.json", ec), std::nullopt);
    EXPECT_TRUE(ec);
    escribir(t.ruta() / "lleno.json", "{}");
    EXPECT_EQ(plataforma::leer_archivo(t.ruta() / "lleno.json", ec), "{}");
    EXPECT_FALSE(ec);
}

TEST(Archivos, un_archivo_nuevo_solo_aparece_entero_y_si_se_coloca) {
    CarpetaTemporal t;
    fs::path destino = t.ruta() / "config.json", tmp = t.ruta() / "config.json.1-1.tmp";
    escribir(destino, "antes");
    {
        plataforma::ArchivoNuevo f(tmp, destino);
        f.escribir("a medias");
        EXPECT_EQ(leer(destino), "antes");
    }  // gone without being put in place
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_EQ(leer(destino), "antes");
    {
        plataforma::ArchivoNuevo f(tmp, destino);
        f.escribir("des");
        f.escribir(std::string(100'000, 'p'));
        f.colocar();
    }
    EXPECT_EQ(leer(destino), "des" + std::string(100'000, 'p'));
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_THROW(plataforma::ArchivoNuevo(t.ruta() / "no" / "hay.tmp", destino), std::system_error);
}

}  // namespace
}  // namespace ondivox::pruebas
