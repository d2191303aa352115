// The engine's own share of the delay between a change of song in RadioBoss and the voice
// file of the next song's presentation: one now-playing pass sees the change, one check of
// the announcer loop writes, voices and hands the file over. Every peer (RadioBoss simulator,
// voice service, MusicBrainz, Wikipedia, Deezer) is an in-process fake that answers at once,
// and the clock is virtual, so the loop's and the monitor's periods and MusicBrainz's turn
// cost nothing: what is left is the engine's work and its loopback requests. Prints the
// median, the 90th percentile and the worst in milliseconds, with the artist looked up for
// the first time and with it already in the caches.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "announcer/artistas.h"
#include "announcer/hilo_auto.h"
#include "announcer/presentadas.h"
#include "announcer/separar.h"
#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/registros.h"
#include "core/tiempo.h"
#include "onair/sonando.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/conduccion.h"
#include "tests/fakes/deezer_falso.h"
#include "tests/fakes/musicbrainz_falso.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/servicio_falso.h"
#include "tests/fakes/wikipedia_falsa.h"

using namespace ondivox;

namespace {

constexpr int CANCIONES = 150;

std::string artista(int i) {
    return "Grupo Numero " + std::to_string(i);
}

struct Cifras {
    std::vector<double> ms;
    size_t voces = 0;
};

// Every song of the playlist once: change, one monitor pass, one announcer check.
Cifras recorrer(pruebas::RadioBossSimulado& rb, pruebas::ServicioFalso& servicio,
                TiempoVirtual& reloj) {
    Cifras r;
    const size_t antes = servicio.cuantas("/api/tts");
    rb.poner_lista([] {
        std::vector<pruebas::PistaSimulada> l;
        for (int i = 0; i <= CANCIONES; ++i)
            l.push_back({"C:\\Musica\\" + std::to_string(i) + ".mp3", 180'000, artista(i),
                         "Tema " + std::to_string(i)});
        return l;
    }());
    rb.reproducir();
    for (int i = 0; i < CANCIONES; ++i) {
        // Interval passed, the waiting item of the last presentation gone.
        reloj.avanzar(31);
        PENDIENTES.con([](auto& items) {
            for (auto& p : items) p->cancelado = true;
        });
        while (!PENDIENTES.copia().empty())
            if (reloj.esperar_dormidos(1, 0.005)) reloj.avanzar_al_proximo();
        const Json conf = cfg();
        r.ms.push_back(pruebas::conducir(reloj, [&] {
            auto t0 = std::chrono::steady_clock::now();
            rb.siguiente();
            ciclo_sonando(conf);
            auto_radioboss(conf);
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        }));
    }
    r.voces = servicio.cuantas("/api/tts") - antes;
    return r;
}

void imprimir(const char* nombre, Cifras c) {
    std::sort(c.ms.begin(), c.ms.end());
    std::printf("%-22s %6zu %6zu %11.2f %11.2f %11.2f\n", nombre, c.ms.size(), c.voces,
                c.ms[c.ms.size() / 2], c.ms[c.ms.size() * 9 / 10], c.ms.back());
}

}  // namespace

int main() {
    pruebas::AlmacenDePrueba almacen;
    TiempoDePrueba tiempo;
    pruebas::ServicioFalso servicio;
    pruebas::MusicBrainzFalso musicbrainz;
    pruebas::WikipediaFalsa wikipedia;
    pruebas::DeezerFalso deezer;
    pruebas::RadioBossSimulado rb;
    for (int i = 0; i <= CANCIONES; ++i) {
        musicbrainz.agregar({{"type", "Group"},
                             {"name", artista(i)},
                             {"country", "MX"},
                             {"area", {{"type", "Country"}, {"name", "Mexico"}}},
                             {"life-span", {{"begin", "1990"}}}});
        wikipedia.agregar(artista(i), artista(i) + " es una banda mexicana de rock.");
    }
    Json c = rb.conf();
    c["emisora"] = "Radio Sol";
    c["auto"]["activo"] = true;
    c["auto"]["cada_seg"] = 30;
    c["auto"]["segmentos"] = {{"presentar", true}};
    guardar_cfg(c);
    servicio.redactar("Llega una canción que te va a gustar, con toda su energía.");

    std::printf("%-22s %6s %6s %11s %11s %11s\n", "artista", "veces", "voces", "mediana ms",
                "p90 ms", "peor ms");
    auto inicio = std::chrono::steady_clock::now();
    Cifras nuevo = recorrer(rb, servicio, tiempo.reloj);
    imprimir("nuevo (busquedas)", nuevo);
    // The same songs again: the artists in the caches, the presentations forgotten.
    PRESENTADAS.poner({});
    AUTO.con([](EstadoAuto& a) { a.ultima_pista.clear(); });
    Cifras conocido = recorrer(rb, servicio, tiempo.reloj);
    imprimir("conocido (cache)", conocido);
    std::printf("(%.1f s reales)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count());
    PENDIENTES.con([](auto& items) {
        for (auto& p : items) p->cancelado = true;
    });
    while (!PENDIENTES.copia().empty())
        if (tiempo.reloj.esperar_dormidos(1, 0.005)) tiempo.reloj.avanzar_al_proximo();
    detener_bucles();
    const bool bien = nuevo.voces == CANCIONES && conocido.voces == CANCIONES;
    if (!bien) std::printf("faltan voces: no todas las canciones se presentaron\n");
    return bien ? 0 : 1;
}
