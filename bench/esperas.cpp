// How close to its moment each wait returns: many simulated songs of different lengths and
// crossfades, in virtual time, each RadioBoss request taking a random 2 to 40 ms (the
// position is read when the request arrives, the clock moves on while the reply travels).
// Prints, by kind of wait, the median and the worst distance from the moment in milliseconds
// (positive: late) and the playback requests a song costs. The moment is the target time
// before the end (with the learned crossfade, here equal to RadioBoss's), the middle, or the
// change of song when that comes first (", cambio": the intro's 200 ms with a crossfade that
// starts the next song earlier).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/tiempo.h"
#include "onair/cruce.h"
#include "onair/esperas.h"
#include "tests/fakes/conduccion.h"
#include "tests/fakes/radioboss_simulado.h"

using namespace ondivox;
using pruebas::PedidoRadioBoss;
using pruebas::RadioBossSimulado;
using pruebas::RespuestaFalsa;

namespace {

struct Espera {
    const char* nombre;
    long long ms;  // before the end; < 0: the middle
    bool cruce;
};

// The modes' waits: "entre", "salida", "intro" and "mitad".
const Espera ESPERAS[] = {
    {"entre (450 ms + cruce)", 450, true},
    {"salida (9000 ms + cruce)", 9000, true},
    {"intro (200 ms)", 200, false},
    {"mitad", -1, false},
};

struct Cifras {
    std::vector<double> distancias;
    std::vector<double> pedidos;
};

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

}  // namespace

int main() {
    TiempoDePrueba tiempo;
    std::mt19937 azar(20260101);
    std::mutex azar_m;  // the interceptor runs on the simulator's threads
    auto demora = [&](const PedidoRadioBoss&) -> std::optional<RespuestaFalsa> {
        double s;
        {
            std::lock_guard l(azar_m);
            s = std::uniform_real_distribution<double>(0.002, 0.040)(azar);
        }
        tiempo.reloj.avanzar(s);
        return std::nullopt;
    };

    const long long largos[] = {45'000, 180'000, 270'000, 420'000, 3'720'000};
    const long long cruces[] = {0, 1500, 6000};
    std::map<std::string, Cifras> cifras;
    auto inicio_real = std::chrono::steady_clock::now();
    int canciones = 0;

    for (const Espera& e : ESPERAS)
        for (long long largo : largos)
            for (long long cruce : cruces)
                for (int vuelta = 0; vuelta < 2; ++vuelta) {
                    long long arranque;
                    {
                        std::lock_guard l(azar_m);
                        arranque = std::uniform_int_distribution<long long>(0, 20'000)(azar);
                    }
                    // The learned lead is what RadioBoss does.
                    CRUCE.poner(cruce ? std::vector<long long>{cruce} : std::vector<long long>{});
                    // One simulator a song: the fake server keeps every connection's thread
                    // until it ends.
                    RadioBossSimulado sim;
                    sim.interceptar(demora);
                    const Json conf = sim.conf();
                    sim.poner_cruce(cruce);
                    sim.poner_lista({{"C:\\Musica\\a.mp3", largo}, {"C:\\Musica\\b.mp3", largo}});
                    sim.reproducir();
                    sim.ir_a(arranque);
                    size_t antes = sim.pedidos("playbackinfo").size();
                    Pendiente pend;
                    bool cambio = false;
                    double distancia = pruebas::conducir(tiempo.reloj, [&] {
                        bool ok = e.ms < 0 ? _esperar_mitad(conf, pend)
                                           : _esperar_restante(conf, e.ms, pend, {}, e.cruce);
                        auto r = sim.reproduccion();
                        if (!ok) return 1e9;
                        // The next song began first (the intro's wait, with a crossfade
                        // longer than its 200 ms): that change was the moment.
                        cambio = r.archivo != "C:\\Musica\\a.mp3";
                        if (cambio) return static_cast<double>(r.pos);
                        if (e.ms < 0) return r.pos - r.len / 2.0;
                        long long objetivo = e.ms + (e.cruce ? cruce : 0);
                        return static_cast<double>(objetivo - (r.len - r.pos));
                    });
                    Cifras& c = cifras[std::string(e.nombre) + (cambio ? ", cambio" : "")];
                    c.distancias.push_back(distancia);
                    c.pedidos.push_back(
                        static_cast<double>(sim.pedidos("playbackinfo").size() - antes) /
                        (static_cast<double>(largo) / 180'000));
                    ++canciones;
                }

    std::printf(
        "%d canciones simuladas (%.0f s reales); demora de cada pedido 2-40 ms\n", canciones,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_real).count());
    std::printf("%-26s %12s %12s %22s\n", "espera", "mediana ms", "peor ms",
                "lecturas/3 min (med)");
    std::vector<double> todas;
    for (auto& [nombre, c] : cifras) {
        todas.insert(todas.end(), c.distancias.begin(), c.distancias.end());
        std::printf("%-26s %12.1f %12.1f %22.1f\n", nombre.c_str(), mediana(c.distancias),
                    peor(c.distancias), mediana(c.pedidos));
    }
    std::printf("%-26s %12.1f %12.1f\n", "todas", mediana(todas), peor(todas));
    return peor(todas) > 1e8 ? 1 : 0;
}
