// How close to its moment a voice given to al_aire goes on air in the modes "entre" and
// "salida": many simulated songs of different lengths and crossfades (learned beforehand, as
// the monitor would have), in virtual time, each RadioBoss request taking a random 2 to 40 ms
// (the position is read when the request arrives, the clock moves on while the reply
// travels). The distance is from the moment (the target time before the end, with the learned
// crossfade) to the arrival of the request that fires the overlay, in milliseconds (positive:
// late). Prints the median and the worst by mode, and how many overlays fired an event
// prepared beforehand.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/registros.h"
#include "core/tiempo.h"
#include "onair/cruce.h"
#include "onair/despacho.h"
#include "onair/eventos.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/radioboss_simulado.h"

using namespace ondivox;
using pruebas::PedidoRadioBoss;
using pruebas::RadioBossSimulado;
using pruebas::RespuestaFalsa;

namespace {

struct Modo {
    const char* nombre;
    long long ms;  // before the end, besides the crossfade
};
const Modo MODOS_MEDIDOS[] = {{"entre", 450}, {"salida", 9000}};

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double peor(const std::vector<double>& v) {
    double p = 0;
    for (double d : v)
        if (std::abs(d) > std::abs(p)) p = d;
    return p;
}

size_t pendientes() {
    return PENDIENTES.con([](auto& items) { return items.size(); });
}

}  // namespace

int main() {
    TiempoDePrueba tiempo;
    pruebas::AlmacenDePrueba almacen;  // the history is written for every airing
    std::mt19937 azar(20261221);
    std::mutex m;  // guards azar and disparo: the interceptor runs on the simulator's threads
    double disparo = 0;

    const long long largos[] = {45'000, 150'000, 180'000, 213'000, 270'000, 420'000, 3'720'000};
    const long long cruces[] = {0, 800, 1500, 3000, 6000};
    std::map<std::string, std::vector<double>> distancias;
    std::map<std::string, int> preparados;
    auto inicio_real = std::chrono::steady_clock::now();
    int canciones = 0;

    for (const Modo& modo : MODOS_MEDIDOS)
        for (long long largo : largos)
            for (long long cruce : cruces)
                for (int vuelta = 0; vuelta < 3; ++vuelta) {
                    long long arranque;
                    {
                        std::lock_guard l(m);
                        arranque = std::uniform_int_distribution<long long>(0, 20'000)(azar);
                        disparo = 0;
                    }
                    CRUCE.poner(cruce ? std::vector<long long>{cruce} : std::vector<long long>{});
                    EVENTOS.poner({});
                    // One simulator a song: the fake server keeps every connection's thread
                    // until it ends.
                    RadioBossSimulado sim;
                    sim.interceptar([&](const PedidoRadioBoss& p) -> std::optional<RespuestaFalsa> {
                        std::lock_guard l(m);
                        if (p.que == "schedule/run") disparo = p.t;
                        tiempo.reloj.avanzar(
                            std::uniform_real_distribution<double>(0.002, 0.040)(azar));
                        return std::nullopt;
                    });
                    Json conf = sim.conf();
                    conf["entre_limpio"] = false;
                    sim.poner_cruce(cruce);
                    sim.poner_lista({{"C:\\Musica\\a.mp3", largo}, {"C:\\Musica\\b.mp3", largo}});
                    sim.reproducir();
                    sim.ir_a(arranque);
                    // The moment, on the clock: the target time before the end of this song.
                    double momento =
                        ahora() + static_cast<double>(largo - arranque - modo.ms - cruce) / 1000;

                    al_aire(conf, "C:\\Voces\\voz.mp3", modo.nombre, tipos::LOCUCION, "Voz", 40);
                    while (pendientes() > 0)
                        if (tiempo.reloj.esperar_dormidos(1, 0.005))
                            tiempo.reloj.avanzar_al_proximo();

                    std::lock_guard l(m);
                    if (disparo == 0) {
                        std::fprintf(stderr, "no salió al aire: %s, %lld ms\n", modo.nombre, largo);
                        return 1;
                    }
                    distancias[modo.nombre].push_back(1000 * (disparo - momento));
                    // Prepared: the moment fired it with one request, no add right before it.
                    auto agregados = sim.pedidos("schedule/add");
                    if (!agregados.empty() && disparo - agregados.back().t > 1)
                        ++preparados[modo.nombre];
                    ++canciones;
                }

    std::printf(
        "%d canciones simuladas (%.0f s reales); demora de cada pedido 2-40 ms\n", canciones,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_real).count());
    std::printf("%-8s %12s %12s %12s\n", "modo", "mediana ms", "peor ms", "preparados");
    for (auto& [nombre, d] : distancias)
        std::printf("%-8s %12.1f %12.1f %8d/%zu\n", nombre.c_str(), mediana(d), peor(d),
                    preparados[nombre], d.size());
    return 0;
}
