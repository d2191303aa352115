// A second writer of a data folder for the crash test: changes the settings and adds history
// entries through the store without end, and after each one that returned says so on its
// standard output ("cfg N", "log N"), so that the test knows which writes were acknowledged
// before it killed this process.
//   escritor_almacen DATA_FOLDER
#include <cstdio>
#include <exception>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/historial.h"
#include "core/rutas.h"

int main(int argc, char** argv) {
    using namespace ondivox;
    if (argc != 2) return 2;
    try {
        preparar_carpeta_datos(ruta_de_texto(argv[1]));
        for (;;) {
            long long n = 0;
            cambiar_cfg([&](Json& c) {
                n = c.value("prueba_vuelta", 0LL) + 1;
                c["prueba_vuelta"] = n;
            });
            std::printf("cfg %lld\n", n);
            std::fflush(stdout);
            log("Prueba", "vuelta " + std::to_string(n));
            std::printf("log %lld\n", n);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::printf("fallo %s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
}
