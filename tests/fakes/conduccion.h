// Runs work that sleeps on the virtual clock, moving the clock to each sleep's deadline, so a
// wait of an hour of song takes as long as its requests.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "core/tiempo.h"

namespace ondivox::pruebas {

// One step of a test that knows how many threads should sleep: once `esperados()` sleepers
// sleep, moves the clock to the next deadline. The count is taken again after the wait: an item
// queued meanwhile has a worker that may not sleep yet, while the thread that queued it may.
inline bool avanzar_cuando_duerman(TiempoVirtual& reloj, const std::function<size_t()>& esperados) {
    size_t n = esperados();
    if (!reloj.esperar_dormidos(n, 0.005) || esperados() != n) return false;
    reloj.avanzar_al_proximo();
    return true;
}

// `trabajo` runs on a thread of its own; before each move `antes` sees the clock (a test
// changes its fakes there). Returns what `trabajo` returned.
template <typename F>
auto conducir(TiempoVirtual& reloj, F trabajo, const std::function<void(double)>& antes = {}) {
    using R = decltype(trabajo());
    std::optional<R> resultado;
    std::atomic<bool> fin{false};
    std::thread hilo([&] {
        resultado.emplace(trabajo());
        fin = true;
    });
    while (!fin) {
        if (!reloj.esperar_dormidos(1, 0.005)) continue;
        if (fin) break;
        if (antes) antes(reloj.ahora());
        reloj.avanzar_al_proximo();
    }
    hilo.join();
    return std::move(*resultado);
}

}  // namespace ondivox::pruebas
