// The data folder's lock: one holder at a time, in this process or another, released when
// the holder goes, and never handed down to a child process.
#include "platform/cerrojo.h"

#include <gtest/gtest.h>

#include "core/rutas.h"
#include "platform/sistema.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox::pruebas {
namespace {

namespace fs = std::filesystem;

TEST(Cerrojo, un_solo_dueno_y_libre_en_cuanto_se_suelta_aunque_viva_un_hijo) {
    CarpetaTemporal tmp;
    fs::path ruta = tmp.ruta() / "instancia.cerrojo";
    auto primero = plataforma::CerrojoArchivo::tomar(ruta);
    ASSERT_TRUE(primero);
    EXPECT_TRUE(fs::exists(ruta));
    EXPECT_FALSE(plataforma::CerrojoArchivo::tomar(ruta));  // a second opening, same process

    // A child started while the lock is held must not keep it.
    plataforma::fijar_variable("ONDIVOX_AYUDANTE_ESPERA", "60");
    auto hijo = plataforma::lanzar_hijo({ruta_de_texto(ONDIVOX_AYUDANTE),
                                         {texto_de_ruta(tmp.ruta() / "informe.json")},
                                         std::nullopt,
                                         false},
                                        tmp.ruta() / "salida.txt");
    plataforma::borrar_variable("ONDIVOX_AYUDANTE_ESPERA");
    ASSERT_TRUE(hijo);
    ASSERT_TRUE(esperar_que([&] { return fs::exists(tmp.ruta() / "informe.json"); },
                            std::chrono::seconds(30)));
    primero.reset();
    auto segundo = plataforma::CerrojoArchivo::tomar(ruta);
    EXPECT_TRUE(segundo);
    plataforma::terminar_hijo(*hijo);

    EXPECT_THROW(plataforma::CerrojoArchivo::tomar(tmp.ruta() / "no-existe" / "x.cerrojo"),
                 std::runtime_error);
}

}  // namespace
}  // namespace ondivox::pruebas
