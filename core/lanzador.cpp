// The program: finds the engine body beside it, loads it and runs it with our arguments.
// Everything else lives in the body, so that a patch can replace it.
#include <cstdio>
#include <string>

#include "platform/cargador.h"

int main(int argc, char** argv) {
    using namespace ondivox::plataforma;
    auto ruta = carpeta_programa() / nombre_cuerpo();
    std::string error;
    EntradaCuerpo entrada = cargar_cuerpo(ruta, error);
    if (!entrada) {
        std::fprintf(stderr, "Ondivox no puede cargar su motor: %s\n", error.c_str());
        return 1;
    }
    char texto[2048] = "";
    int estado = entrada(argc, argv, texto, sizeof texto);
    if (estado < 0) {
        std::fprintf(stderr, "Ondivox se detuvo por un error: %s\n", texto);
        return 1;
    }
    return estado;
}
