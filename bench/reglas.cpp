// The schedule rules at their heaviest use: the time announcer's search over 2000 held
// candidate slots, and the schedulers' per-second pass over 200 ads and 200 sections.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "schedule/horarios.h"
#include "schedule/intervalos.h"
#include "schedule/pausas.h"
#include "schedule/proxima_libre.h"

namespace ondivox {
namespace {

// Fixed, so that runs can be compared. 10:07 lies outside the windows that ajustes_completos and
// registros set.
const Momento INICIO = Momento::de(2025, 6, 2, 10, 7, 13);

// An empty day list stands for a window with no limit by day. The hour benchmark depends on that:
// its two windows carry no days and still have to hold every candidate.
Json ventana(const std::string& desde, const std::string& hasta, Json dias = Json::array()) {
    return {{"desde", desde}, {"hasta", hasta}, {"dias", dias}};
}

// Settings where every test runs to its end: the hourly range is on, three shifts with
// windows that hold nothing at these hours, common windows likewise.
Json ajustes_completos() {
    Json lista = Json::array();
    // The second window of each shift names days 1 and 2 and the first names none, so both kinds
    // of window are tested.
    for (int i = 0; i < 3; ++i)
        lista.push_back({{"persona_id", std::to_string(i)},
                         {"pausas", Json::array({ventana("03:00", "03:30"),
                                                 ventana("04:00", "04:30", {1, 2})})}});
    // The range runs from 58 to 5, so its start is greater than its end and it wraps over the top
    // of the hour.
    return {{"excluir_hora",
             {{"activo", true},
              {"desde", 58},
              {"hasta", 5},
              {"programacion", true},
              {"publicidad", true}}},
            {"turnos",
             {{"activo", true},
              {"lista", lista},
              {"pausas", Json::array({ventana("02:00", "02:10")})}}}};
}

void hora_2000_candidatos_retenidos(benchmark::State& estado) {
    const Json ajustes = ajustes_completos();
    // Its own windows hold the whole day, so all 2000 candidates are tested and held.
    const Json hora = {
        {"pausas", Json::array({ventana("00:00", "12:00"), ventana("12:00", "00:00")})}};
    // Summed over all iterations, not reset in each, because the rate at the end is taken over the
    // whole run.
    long long probados = 0;
    for (auto _ : estado) {
        // Back to INICIO in each iteration, so that every one walks the same slots.
        Momento slot = proxima_hora(INICIO, 60);
        int n = 0;
        while (n < 2000 && pausa_activa(hora, slot, ajustes)) {
            slot = proxima_hora(slot, 60);
            ++n;
        }
        // Adds the slots really held, not a flat 2000: if a change in the rules lets one through,
        // the loop stops early and the rate doesn't count work that wasn't done.
        probados += n;
        benchmark::DoNotOptimize(slot);
    }
    // The library divides the total by the measured time: 10 iterations of 2000 slots in 2 s show
    // as 10000/s.
    estado.counters["candidatos/s"] =
        benchmark::Counter(static_cast<double>(probados), benchmark::Counter::kIsRate);
}
BENCHMARK(hora_2000_candidatos_retenidos)->Unit(benchmark::kMillisecond);

// For 200 records: 100 with an interval, 20 of them all day, and 100 with a list of hours, half at
// :15 and half at :45. The mix sends each kind of schedule through the rules.
std::vector<Json> registros(int cuantos) {
    std::vector<Json> r;
    for (int i = 0; i < cuantos; ++i) {
        Json horario;
        if (i % 2 == 0) {
            // i = 2 gives 180 s and i = 58 gives 3540 s.
            horario = {{"tipo", "intervalo"},
                       {"desde", "06:00"},
                       {"hasta", "23:00"},
                       {"cada_seg", 60 * (1 + i % 60)}};
            // Every tenth record trades its range for the whole day at a short interval: i = 10
            // gives 33 s.
            if (i % 10 == 0)
                horario = {{"tipo", "intervalo"}, {"todo_dia", true}, {"cada_seg", 30 + i % 7}};
        } else {
            Json horas = Json::array();
            for (int h = 6; h < 23; ++h) {
                // Pads to two digits: 6 becomes "106" and then "06".
                std::string t = std::to_string(100 + h).substr(1);
                t += i % 4 == 1 ? ":15" : ":45";
                horas.push_back(t);
            }
            horario = {{"tipo", "lista"}, {"horas", horas}};
        }
        // Day 6 is left out, and the second pause crosses midnight.
        r.push_back({{"activo", true},
                     {"nombre", std::to_string(i)},
                     {"dias", {0, 1, 2, 3, 4, 5}},
                     {"horario", horario},
                     {"pausas", Json::array({ventana("13:00", "14:00"),
                                             ventana("22:00", "06:00", {4, 5})})}});
    }
    return r;
}

void programadores_pase_de_un_segundo(benchmark::State& estado) {
    const Json ajustes = ajustes_completos();
    // Built before the timed loop, so that making the JSON isn't measured.
    const std::vector<Json> anuncios = registros(200), secciones = registros(200);
    Momento ahora = INICIO;
    long long revisados = 0;
    for (auto _ : estado) {
        for (const Json& a : anuncios) {
            // The search starts 8 s back, so a slot that has just passed is still found: at
            // 10:07:13 it looks from 10:07:05.
            auto t = proxima(a, ahora.mas(-8));
            if (t) benchmark::DoNotOptimize(bloqueo_anuncio(a, *t, ajustes));
        }
        for (const Json& s : secciones) {
            benchmark::DoNotOptimize(horarios_del_dia(s));
            auto t = proxima(s, ahora.mas(-8));
            if (t) benchmark::DoNotOptimize(bloqueo_prog(s, *t, ajustes));
        }
        // 200 ads and 200 sections; keep it in step with the sizes asked of registros.
        revisados += 400;
        // Each iteration is the next second, so the passes meet different slots instead of
        // repeating one.
        ahora = ahora.mas(1);
    }
    estado.counters["registros/s"] =
        benchmark::Counter(static_cast<double>(revisados), benchmark::Counter::kIsRate);
}
BENCHMARK(programadores_pase_de_un_segundo)->Unit(benchmark::kMillisecond);

// What the status poll and the arbitration ask on top: the next unblocked slot of each.
void proximas_libres_de_400_registros(benchmark::State& estado) {
    const Json ajustes = ajustes_completos();
    const std::vector<Json> anuncios = registros(200), secciones = registros(200);
    // Unlike the per-second pass, the time stays at INICIO, so every iteration asks the same
    // questions.
    for (auto _ : estado) {
        for (const Json& a : anuncios)
            benchmark::DoNotOptimize(proxima_anuncio(a, INICIO, ajustes));
        for (const Json& s : secciones) benchmark::DoNotOptimize(proxima_prog(s, INICIO, ajustes));
    }
}
BENCHMARK(proximas_libres_de_400_registros)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ondivox

BENCHMARK_MAIN();
