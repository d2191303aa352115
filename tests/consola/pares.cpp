// The outside peers of the page's browser tests, as one process: the RadioBoss simulator
// playing a small playlist in real time and the fake voice service. Writes the data folder's
// config.json pointing at the simulator, prints one JSON line with both addresses, then takes
// commands on its standard input, one a line, and ends when that input closes:
//   rechazar | reanudar      RadioBoss refuses connections, or listens again
//   mic abierto | mic cerrado  the microphone as RadioBoss reports it
//   pares_consola DATA_FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/json.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/servicio_falso.h"

using namespace ondivox;
using namespace ondivox::pruebas;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s CARPETA_DE_DATOS\n", argv[0]);
        return 2;
    }
    RadioBossSimulado::Opciones op;
    op.cruce_ms = 2000;
    RadioBossSimulado rb(op);
    // Long songs: a waiting item stays pending for minutes, long enough to be seen and cancelled.
    rb.poner_lista({
        {"C:\\Musica\\Mana - Rayando el sol.mp3", 600'000, "Maná", "Rayando el sol",
         "¿Dónde jugarán los niños?", "1990", "Rock"},
        {"C:\\Musica\\Juanes - La camisa negra.mp3", 600'000, "Juanes", "La camisa negra",
         "Mi sangre", "2004", "Pop"},
    });
    rb.reproducir();
    ServicioFalso servicio;

    std::filesystem::path datos = argv[1];
    std::filesystem::create_directories(datos);
    {
        std::ofstream f(datos / "config.json", std::ios::binary);
        f << rb.conf().dump();
    }
    Json hola{{"radioboss", rb.puerto()}, {"servicio", servicio.url()}};
    std::printf("%s\n", hola.dump().c_str());
    std::fflush(stdout);

    std::string orden;
    while (std::getline(std::cin, orden)) {
        if (orden == "rechazar") rb.rechazar();
        if (orden == "reanudar") rb.reanudar();
        if (orden == "mic abierto") rb.poner_microfono(true);
        if (orden == "mic cerrado") rb.poner_microfono(false);
        std::printf("hecho %s\n", orden.c_str());
        std::fflush(stdout);
    }
    return 0;
}
