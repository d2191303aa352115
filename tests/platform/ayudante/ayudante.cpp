// A program the platform tests start. It writes what it was given, as JSON, to the file named
// by its first argument, then prints a line on each output and ends:
//   ayudante SALIDA.json [ARGUMENTOS...]
// ONDIVOX_AYUDANTE_ESPERA: seconds to stay alive first; ONDIVOX_AYUDANTE_ESTADO: exit status.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "core/json.h"
#include "core/rutas.h"
#include "platform/cargador.h"
#include "platform/sistema.h"

int main(int argc, char** argv) {
    namespace plataforma = ondivox::plataforma;
    auto args = plataforma::argumentos_del_proceso(argc, argv);
    if (args.size() < 2) return 2;
    ondivox::Json informe = {
        {"argumentos", std::vector<std::string>(args.begin() + 2, args.end())},
        {"entorno", plataforma::entorno()},
        {"pid", plataforma::pid_propio()},
        // January and July of 2025.
        {"desfases",
         {plataforma::desfase_local(1736000000), plataforma::desfase_local(1752000000)}},
    };
    // Whole or not at all, for the test that polls for it.
    std::filesystem::path salida = ondivox::ruta_de_texto(args[1]);
    std::filesystem::path tmp = salida;
    tmp += ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary);
        f << ondivox::texto_json(informe);
    }
    plataforma::reemplazar_archivo(tmp, salida);

    std::printf("salida del ayudante\n");
    std::fprintf(stderr, "error del ayudante\n");
    std::fflush(nullptr);
    if (auto espera = plataforma::variable("ONDIVOX_AYUDANTE_ESPERA"))
        std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(*espera)));
    auto estado = plataforma::variable("ONDIVOX_AYUDANTE_ESTADO");
    return estado ? std::stoi(*estado) : 0;
}
