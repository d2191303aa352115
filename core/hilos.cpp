#include "core/hilos.h"

#include <map>
#include <mutex>
#include <thread>

#include "core/tiempo.h"

namespace ondivox {

namespace {

std::mutex errores_m;  // guards errores
std::map<std::string, std::string> errores;

void anotar(const std::string& nombre, const std::string& texto) {
    std::lock_guard l(errores_m);
    errores[nombre] = texto;
}

// Runs one pass; false when it failed.
template <typename F>
bool protegido(const std::string& nombre, F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        anotar(nombre, e.what());
    } catch (...) {
        anotar(nombre, "error desconocido");
    }
    return false;
}

}  // namespace

void lanzar_bucle(const std::string& nombre, double periodo, std::function<double()> paso,
                  double primera_espera) {
    // The clock is taken once: a loop started under a test's clock stays on it.
    std::thread([&reloj = tiempo(), nombre, periodo, paso = std::move(paso), primera_espera] {
        reloj.dormir(primera_espera);
        for (;;) {
            double espera = periodo;
            protegido(nombre, [&] { espera = paso(); });
            reloj.dormir(espera);
        }
    }).detach();
}

void lanzar_hilo(const std::string& nombre, std::function<void()> trabajo, double espera) {
    std::thread([&reloj = tiempo(), nombre, trabajo = std::move(trabajo), espera] {
        reloj.dormir(espera);
        protegido(nombre, trabajo);
    }).detach();
}

std::string ultimo_error(const std::string& nombre) {
    std::lock_guard l(errores_m);
    auto it = errores.find(nombre);
    return it == errores.end() ? "" : it->second;
}

}  // namespace ondivox
