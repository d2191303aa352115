// An engine body that only notes how it was started: one line appended to the file named by
// ONDIVOX_PRUEBA_ECO, with the patch variables and the arguments. Run as a patch while
// ONDIVOX_PRUEBA_FALLAR is set, it fails as a body that cannot start does.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string variable(const char* nombre) {
    const char* v = std::getenv(nombre);
    return v ? v : "-";
}

}  // namespace

extern "C" ONDIVOX_EXPORTA int ondivox_ejecutar(int argc, char** argv, char* error, int tam_error) {
    if (variable("ONDIVOX_PARCHE") != "-" && variable("ONDIVOX_PRUEBA_FALLAR") != "-") {
        std::snprintf(error, static_cast<size_t>(tam_error), "el cuerpo de prueba no arranca");
        return -1;
    }
    std::string linea = "parche=" + variable("ONDIVOX_PARCHE") +
                        " dir=" + variable("ONDIVOX_PARCHE_DIR") + " args=";
    for (int i = 1; i < argc; ++i) linea += std::string(i > 1 ? " " : "") + argv[i];
    if (FILE* f = std::fopen(variable("ONDIVOX_PRUEBA_ECO").c_str(), "ab")) {
        std::fprintf(f, "%s\n", linea.c_str());
        std::fclose(f);
    }
    return 7;
}

extern "C" ONDIVOX_EXPORTA const char* ondivox_version() {
    return ONDIVOX_VERSION_ECO;
}
extern "C" ONDIVOX_EXPORTA const char* ondivox_compatibilidad() {
    return "ondivox-cuerpo-1";
}
