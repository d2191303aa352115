// The cost of reading the settings (cfg() parses config.json on every call, once per loop
// pass or request), of unprotecting the RadioBoss password (only where RadioBoss is asked)
// and of asking the station clock for the time, called several times a second by the loops.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/identificadores.h"
#include "core/reloj.h"
#include "platform/proteccion.h"

namespace fs = std::filesystem;
using namespace ondivox;

namespace {

// A station's settings after some use: a protected password, a dozen sections with their
// times and windows, five shifts, a few feeds.
Json configuracion_realista() {
    // Starting from CFG_DEF keeps every default section in the document, so the measured parse
    // covers the defaults plus what is added here.
    Json c = CFG_DEF;
    c["rb_pass"] = "clave-de-radioboss";
    c["emisora"] = "Radio Sonorama 101.3";
    c["ciudad"] = "Quito";
    c["zona_cache"] = {{"clave", "quito|EC"}, {"zona", "America/Guayaquil"}};
    c["feeds"] = {"https://www.eluniverso.com/rss", "https://www.primicias.ec/feed/",
                  "https://www.expreso.ec/rss"};
    c["auto"]["activo"] = true;
    // Json::array keeps the outer level a list even with a single window in it; the inner braces
    // of name and value pairs become an object.
    c["auto"]["pausas"] =
        Json::array({{{"dias", {0, 1, 2, 3, 4}}, {"desde", "12:00"}, {"hasta", "13:00"}}});
    Json ventana = {{"dias", {5, 6}}, {"desde", "06:00"}, {"hasta", "08:30"}};
    for (const char* s :
         {"presentar", "clima", "noticias", "identificacion", "efemerides", "saludos",
          "cumple_oyentes", "avisos", "cumple_artistas", "frase", "horoscopo", "lluvia"}) {
        Json horario = Json::array();
        // Eight times, from "06:05" to "20:05"; the zero is added only below 10, so the hour has
        // two digits throughout.
        for (int h = 6; h < 22; h += 2)
            horario.push_back((h < 10 ? "0" : "") + std::to_string(h) + ":05");
        c["programacion"][s] = {{"activo", true},         {"dias", {0, 1, 2, 3, 4, 5, 6}},
                                {"horario", horario},     {"modo", "entre"},
                                {"nivel_musica", 20},     {"ganancia", 0},
                                {"persona_id", nullptr},  {"voz_id", "a1b2c3d4e5"},
                                {"segundos", 25},         {"pausas", {ventana}},
                                {"lista", Json::array()}, {"ligas", {"LigaPro"}},
                                {"umbral", 60},           {"usar_audio", false}};
    }
    // The shifts join end to end: i = 0 gives "6:00" to "9:00", i = 4 gives "18:00" to "21:00".
    for (int i = 0; i < 5; ++i)
        c["turnos"]["lista"].push_back({{"persona_id", id_corto(10)},
                                        {"dias", {0, 1, 2, 3, 4}},
                                        {"desde", std::to_string(6 + 3 * i) + ":00"},
                                        {"hasta", std::to_string(9 + 3 * i) + ":00"}});
    return c;
}

// Lives as the first local of a benchmark, so the temporary folder outlasts the timed loop. The
// key and data folders are set before the settings are saved, so the save already works under
// raiz.
struct Preparacion {
    fs::path raiz = fs::temp_directory_path() / ("ondivox-medida-" + id_corto(12));
    Preparacion() {
        plataforma::usar_carpeta_clave(raiz / "clave");
        preparar_carpeta_datos(raiz / "Ondivox");
        guardar_cfg(configuracion_realista());
    }
    ~Preparacion() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(raiz, ec);
    }
};

void cfg_completo(benchmark::State& s) {
    Preparacion p;
    s.counters["bytes"] = static_cast<double>(fs::file_size(ARCH["config"]));
    for (auto _ : s) benchmark::DoNotOptimize(cfg());
}
BENCHMARK(cfg_completo)->Unit(benchmark::kMicrosecond);

void clave_radioboss_de_un_registro(benchmark::State& s) {
    Preparacion p;
    // Read once outside the loop, so the figure holds only the unprotecting and not the parse.
    const Json c = cfg();
    for (auto _ : s) benchmark::DoNotOptimize(clave_radioboss(c));
}
BENCHMARK(clave_radioboss_de_un_registro)->Unit(benchmark::kMicrosecond);

// Google Benchmark runs in registration order by default, so this finishes before now_con_zona
// calls actualizar_reloj, and the zone set there does not reach this figure.
void now_reloj_del_pc(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(now());
}
BENCHMARK(now_reloj_del_pc);

void now_con_zona(benchmark::State& s) {
    Preparacion p;
    actualizar_reloj();
    // SkipWithError does not return; it marks the state, and the loop below then makes no passes.
    if (nombre_zona().empty()) s.SkipWithError("no hay base de zonas");
    for (auto _ : s) benchmark::DoNotOptimize(now());
}
BENCHMARK(now_con_zona);

}  // namespace

BENCHMARK_MAIN();
