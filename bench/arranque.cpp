// Start-up figures of the real program: time from launch to the first answer of /api/hola,
// and resident memory once idle.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/identificadores.h"
#include "platform/http.h"
#include "platform/sistema.h"

namespace fs = std::filesystem;
using namespace ondivox;
using reloj = std::chrono::steady_clock;

namespace {

bool responde(int puerto) {
    try {
        plataforma::PeticionHttp p;
        p.url = "http://127.0.0.1:" + std::to_string(puerto) + "/api/hola";
        p.espera_conexion = p.espera_respuesta = 1;
        return plataforma::http_pedir(p).estado == 200;
    } catch (const plataforma::ErrorHttp&) {
        return false;
    }
}

std::optional<int> puerto_de(const fs::path& archivo) {
    auto t = plataforma::leer_archivo(archivo);
    if (!t || t->empty()) return std::nullopt;
    try {
        return std::stoi(*t);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

int main() {
    fs::path programa = fs::path(ONDIVOX_MEDIDAS_BINARIOS) / "ondivox";
    std::vector<double> tiempos;
    std::optional<std::uint64_t> memoria;
    for (int vuelta = 0; vuelta < 5; ++vuelta) {
        fs::path tmp = fs::temp_directory_path() / ("ondivox-medida-" + id_corto(8));
        fs::create_directories(tmp);
        std::vector<std::string> entorno;
        for (auto& e : plataforma::entorno())
            if (e.rfind("APPDATA=", 0) != 0) entorno.push_back(e);
        entorno.push_back("APPDATA=" + tmp.string());

        auto inicio = reloj::now();
        auto pid = plataforma::lanzar_hijo({programa, {"--segundo-plano"}, entorno, false},
                                           tmp / "salida.txt");
        if (!pid) {
            std::fprintf(stderr, "no se pudo lanzar %s\n", programa.c_str());
            return 1;
        }
        bool listo = false;
        while (reloj::now() - inicio < std::chrono::seconds(20)) {
            auto p = puerto_de(tmp / "Ondivox" / "puerto.txt");
            if (p && responde(*p)) {
                listo = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (listo)
            tiempos.push_back(
                std::chrono::duration<double, std::milli>(reloj::now() - inicio).count());
        if (vuelta == 0 && listo) {
            std::this_thread::sleep_for(std::chrono::seconds(2));  // let start-up work settle
            memoria = plataforma::memoria_residente(*pid);
        }
        plataforma::terminar_hijo(*pid);
        fs::remove_all(tmp);
        if (!listo) {
            std::fprintf(stderr, "el motor no respondió en 20 s\n");
            return 1;
        }
    }
    std::sort(tiempos.begin(), tiempos.end());
    std::printf(
        "arranque hasta la primera respuesta de /api/hola: mediana %.1f ms (mín %.1f, máx %.1f, "
        "%zu vueltas)\n",
        tiempos[tiempos.size() / 2], tiempos.front(), tiempos.back(), tiempos.size());
    if (memoria)
        std::printf("memoria residente en reposo: %.1f MiB\n",
                    static_cast<double>(*memoria) / 1048576.0);
    return 0;
}
