// The program: runs the installed patch's engine body when there is a good one, else finds
// the engine body beside it, loads it and runs it with our arguments. Everything else lives
// in the body, so that a patch can replace it.
#include <cstdio>
#include <string>
#include <vector>

#include "arranque/parche_inicio.h"
#include "platform/cargador.h"

int main(int argc, char** argv) {
    using namespace ondivox::plataforma;
    preparar_salida_de_errores();
    std::vector<std::string> args = argumentos_del_proceso(argc, argv);
    ondivox::_arrancar_parche(args);
    std::vector<char*> punteros;
    for (auto& a : args) punteros.push_back(a.data());
    punteros.push_back(nullptr);
    auto ruta = carpeta_programa() / nombre_cuerpo();
    std::string error;
    EntradaCuerpo entrada = cargar_cuerpo(ruta, error);
    if (!entrada) {
        std::fprintf(stderr, "Ondivox no puede cargar su motor: %s\n", error.c_str());
        return 1;
    }
    char texto[2048] = "";
    int estado = entrada(static_cast<int>(args.size()), punteros.data(), texto, sizeof texto);
    if (estado < 0) {
        std::fprintf(stderr, "Ondivox se detuvo por un error: %s\n", texto);
        return 1;
    }
    return estado;
}
