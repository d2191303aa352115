// Stands in for the browser in start-up tests: appends its arguments, one a line, to the file
// named by ONDIVOX_PRUEBA_VENTANA, then a line "--".
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    const char* destino = std::getenv("ONDIVOX_PRUEBA_VENTANA");
    if (!destino) return 1;
    std::ofstream f(destino, std::ios::app | std::ios::binary);
    for (int i = 1; i < argc; ++i) f << argv[i] << '\n';
    f << "--\n";
    return 0;
}
