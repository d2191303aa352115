// How close to its slot each time announcement is fired: whole simulated days of the time
// announcer's passes in virtual time, the voicing done for real against the fake voice
// service and each firing handed to the dispatcher, which plays it through the simulated
// RadioBoss. The clock moves on after each pass by the real time the pass took (so slow passes
// shift the phase of the 0.2 s polls as they would on the station PC). The moment of firing is
// the one RadioBoss received the run request at, the dispatcher's real time included. Prints, per
// day, the median and the extremes of the distance from the slot in milliseconds (positive: before
// it) and how many slots were late. The goal: fired within the slot's second, never after it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/tiempo.h"
#include "hora/anunciador.h"
#include "onair/despacho.h"
#include "onair/eventos.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/servicio_falso.h"

using namespace ondivox;

namespace {

struct Dia {
    const char* nombre;
    double desde, hasta;  // epoch seconds
    long long cada_seg;
    const char* zona;  // "" for the PC's clock
};

struct Cifras {
    std::vector<double> antes_ms;  // slot minus firing
    size_t turnos = 0;
};

Cifras recorrer(const Dia& d) {
    TiempoDePrueba tiempo(d.desde);
    pruebas::RadioBossSimulado sim;
    EVENTOS.poner({});
    guardar_cfg(sim.conf());
    cambiar_cfg([&](Json& c) {
        c["hora"]["activo"] = true;
        c["hora"]["cada_seg"] = d.cada_seg;
        c["ciudad"] = *d.zona ? "Madrid" : "";
        c["pais"] = "ES";
        c["zona_cache"] = {{"clave", "madrid|ES"}, {"zona", d.zona}};
    });
    actualizar_reloj();
    HORA.poner({});
    Json conf = cfg();
    Cifras r;
    std::vector<double> instantes, llegadas;
    std::mutex m;  // guards the firing's start: the simulator answers on threads of its own
    double disparo_virtual = 0;
    std::chrono::steady_clock::time_point disparo_real;
    // The virtual clock stands still during a request, so the run request's arrival is the
    // firing's virtual moment plus the real time the dispatcher took to get there.
    sim.interceptar(
        [&](const pruebas::PedidoRadioBoss& p) -> std::optional<pruebas::RespuestaFalsa> {
            if (p.que == "schedule/run") {
                std::lock_guard l(m);
                llegadas.push_back(
                    disparo_virtual +
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - disparo_real)
                        .count());
            }
            return std::nullopt;
        });
    auto emitir = [&](const Json& c, const std::string& archivo, const std::string& modo,
                      const std::string& texto, const Json& nivel) {
        {
            std::lock_guard l(m);
            // The pass marks the slot as dealt with before it airs it.
            instantes.push_back(HORA.copia().listo->cita.instante);
            disparo_virtual = ahora();
            disparo_real = std::chrono::steady_clock::now();
        }
        al_aire(c, archivo, modo, tipos::HORA_EXACTA, texto, nivel);
    };
    while (ahora() < d.hasta) {
        auto t0 = std::chrono::steady_clock::now();
        double dormir = paso_hora(conf, generar_hora, emitir);
        double tardo = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        tiempo.reloj.avanzar(dormir + tardo);
    }
    for (size_t i = 0; i < std::min(llegadas.size(), instantes.size()); ++i)
        r.antes_ms.push_back((instantes[i] - llegadas[i]) * 1000);
    for (double t = proxima_cita(d.desde, static_cast<double>(d.cada_seg)).instante; t < d.hasta;
         t = proxima_cita(t, static_cast<double>(d.cada_seg)).instante)
        ++r.turnos;
    return r;
}

}  // namespace

int main() {
    pruebas::AlmacenDePrueba almacen;
    pruebas::ServicioFalso servicio;
    const Dia dias[] = {
        {"dia corriente, cada 15 min", Momento::de(2026, 6, 14, 23, 59).t,
         Momento::de(2026, 6, 15, 23, 59).t, 900, ""},
        {"Madrid, adelanto de marzo (23 h)", Momento::de(2026, 3, 28, 22, 59).t,
         Momento::de(2026, 3, 29, 21, 59).t, 3600, "Europe/Madrid"},
        {"Madrid, atraso de octubre (25 h)", Momento::de(2026, 10, 24, 21, 59).t,
         Momento::de(2026, 10, 25, 22, 59).t, 3600, "Europe/Madrid"},
    };
    auto inicio_real = std::chrono::steady_clock::now();
    std::printf("%-34s %7s %8s %11s %11s %11s %6s\n", "dia", "turnos", "dichos", "mediana ms",
                "minimo ms", "maximo ms", "tarde");
    int mal = 0;
    for (const Dia& d : dias) {
        Cifras c = recorrer(d);
        auto v = c.antes_ms;
        std::sort(v.begin(), v.end());
        size_t tarde =
            static_cast<size_t>(std::count_if(v.begin(), v.end(), [](double x) { return x <= 0; }));
        if (v.empty()) {
            std::printf("%-34s %7zu %8d\n", d.nombre, c.turnos, 0);
            ++mal;
            continue;
        }
        std::printf("%-34s %7zu %8zu %11.1f %11.1f %11.1f %6zu\n", d.nombre, c.turnos, v.size(),
                    v[v.size() / 2], v.front(), v.back(), tarde);
        mal += tarde > 0 || v.size() != c.turnos;
    }
    std::printf(
        "(%.1f s reales; distancias positivas: antes del turno)\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_real).count());
    return mal ? 1 : 0;
}
