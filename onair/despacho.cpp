/*
 * Sends a finished voice file to the air and writes the outcome to the history. With RadioBoss,
 * al_aire runs an immediate mode in the caller's thread, while a waiting mode becomes an entry in
 * PENDIENTES and a detached worker that fires it at its moment. With another program the file is
 * played on this machine, from a worker, with the ducker's help. The entry is shared by the list
 * and its worker: a cancellation reaches the worker through it, and the worker takes it off the
 * list at the end.
 */
#include "onair/despacho.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core/configuracion.h"
#include "core/hilos.h"
#include "core/historial.h"
#include "core/lectura.h"
#include "core/medios.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "onair/esperas.h"
#include "onair/eventos.h"
#include "onair/radioboss.h"
#include "onair/sonando.h"
#include "schedule/pausas.h"
#include "sections/arbitraje.h"
#include "service/voz.h"

namespace ondivox {

namespace {

namespace fs = std::filesystem;

const char* const NO_SALIO_PAUSA = "No salió: empezó un horario sin locución";
const char* const NO_SALIO_BLOQUEO = "No salió: empezó un horario sin locución de esta sección";
const char* const NO_SALIO_CEDIO = "No salió: cedió el turno a una sección de Programación";

// The segments that present the song itself air even while a section holds the air.
constexpr std::string_view NO_CEDEN[] = {"[Presentación]", "[Historia de la canción]"};

bool empieza_por(const std::string& t, std::string_view prefijo) {
    return t.compare(0, prefijo.size(), prefijo) == 0;
}

// The flag is read inside PENDIENTES.con, like the other shared fields of a pending item; an unset
// one counts as not cancelled.
bool cancelado(const Pendiente& pend) {
    return PENDIENTES.con([&](auto&) { return pend.cancelado.value_or(false); });
}

// Removes by pointer identity, and does nothing when the item was never listed, as with local
// voices that don't wait.
void quitar(const std::shared_ptr<Pendiente>& pend) {
    PENDIENTES.con([&](auto& items) { std::erase(items, pend); });
}

// A failure of a worker goes to the history; if even that fails there is nowhere left to tell.
void anotar_fallo(const std::string& tipo, const std::string& texto, const std::string& modo,
                  const std::string& error) {
    try {
        log(tipo, texto, modo, false, error);
    } catch (...) {
    }
}

// Call only from within a catch block: it rethrows the exception being handled to get at its text,
// and a bare throw with none active ends the program.
std::string texto_del_fallo() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "error desconocido";
    }
}

// Everything a worker needs, copied: the caller's settings record and arguments are its own.
struct Encargo {
    Json conf;
    fs::path archivo;
    std::string modo, tipo, texto;
    Json nivel;
    Bloqueo bloqueo;
    // Shared, not copied like the rest, so that the worker sees a cancellation made through the
    // list.
    std::shared_ptr<Pendiente> pend;
};

// The check at the moment that refuses the item, or absent when it may air.
std::optional<std::string> motivo_para_no_salir(const Encargo& e) {
    // Pauses and busy sections hold back only the automatic announcer; bloqueo applies to whatever
    // type brings one. The first reason found is the one written to the history.
    bool automatico = e.tipo == tipos::LOCUTOR_AUTOMATICO;
    if (automatico && pausa_activa(campo(e.conf, "auto"), now(), e.conf)) return NO_SALIO_PAUSA;
    if (e.bloqueo && !e.bloqueo().empty()) return NO_SALIO_BLOQUEO;
    if (automatico && prog_ocupado(0, e.conf, now()) &&
        std::none_of(std::begin(NO_CEDEN), std::end(NO_CEDEN),
                     [&](std::string_view p) { return empieza_por(e.texto, p); }))
        return NO_SALIO_CEDIO;
    return std::nullopt;
}

// The worker of one pending item: waits for the mode's moment with an event prepared 8 s
// before it, checks once more, fires, writes the outcome.
void trabajar(const Encargo& e) {
    const std::string ruta = texto_de_ruta(e.archivo);
    Pendiente& pend = *e.pend;
    std::optional<std::string> evento;  // prepared and not fired yet; this worker's alone
    auto preparar = [&](bool pausar) {
        // pausar is captured by value because the outer lambda's parameter is gone when this
        // callback runs; the references are to locals of trabajar, which outlive the wait.
        return [&, pausar] {
            try {
                long long nivel = pausar ? 0 : _nivel(e.nivel, e.conf);
                evento = _preparar_overlay(e.conf, ruta, nivel, pausar);
            } catch (...) {
                // The moment then fires a fresh overlay: a few more requests, nothing lost.
            }
        };
    };
    try {
        bool momento = false;
        // Each branch reports whether its moment came; on false nothing is fired and the code goes
        // straight to the cleanup. The last branch serves the remaining waiting modes and sleeps
        // only when the moment did come.
        if (e.modo == "entre")
            momento = _esperar_restante(e.conf, 450, pend, preparar(true), true);
        else if (e.modo == "salida")
            momento = _esperar_restante(e.conf, 9000, pend, preparar(false), true);
        else if (e.modo == "mitad")
            momento = _esperar_mitad(e.conf, pend, preparar(false));
        else if ((momento = _esperar_restante(e.conf, 200, pend)))
            dormir(1.2);
        // Cancelled meanwhile: the cancellation wrote the history, nothing else is said.
        if (momento && !cancelado(pend)) {
            // Asked here and not when the item was queued, because a pause or a section may have
            // begun during the wait. The cancellation is then read again, as it may have arrived
            // during these checks.
            if (auto motivo = motivo_para_no_salir(e)) {
                log(e.tipo, e.texto, e.modo, false, *motivo);
            } else if (!cancelado(pend)) {
                // The exchange empties evento before firing, so the cleanup below never deletes an
                // event handed over, even if the call throws. Without a prepared event the ""
                // makes _ejecutar act by mode.
                _ejecutar(e.conf, e.archivo, e.modo, e.nivel,
                          std::exchange(evento, {}).value_or(""));
                if (e.modo == "entre" && verdadero(campo(e.conf, "entre_limpio"))) {
                    // Both fields are taken in one call so that they belong together; with no
                    // resto recorded, nothing is skipped.
                    auto [pista, resto] = PENDIENTES.con(
                        [&](auto&) { return std::pair(pend.pista.value_or(""), pend.resto); });
                    if (resto) _saltar_resto(e.conf, ruta, pista, *resto);
                }
                log(e.tipo, e.texto, e.modo);
            }
        }
    } catch (...) {
        anotar_fallo(e.tipo, e.texto, e.modo, texto_del_fallo());
    }
    // Still set only when the event was not fired: cancelled, refused, or its moment never came.
    if (evento) _borrar_evento(e.conf, *evento);
    quitar(e.pend);
}

}  // namespace

// Does the actual sending, with no checks and no history, which are left to the callers. A
// prepared event already carries its file and level, so it is run whatever the mode; otherwise the
// mode decides.
void _ejecutar(const Json& conf, const fs::path& archivo, const std::string& modo,
               const Json& nivel, const std::string& evento) {
    long long n = _nivel(nivel, conf);
    if (!evento.empty()) {
        _correr_overlay(conf, evento);
        return;
    }
    const std::string ruta = texto_de_ruta(archivo);
    if (modo == "despues") {
        rb_insertar_pista(conf, ruta);
    } else if (modo == "ahora_corta") {
        // Insert first, then skip: the other way round, the next song would start before the voice
        // was in place.
        rb_insertar_pista(conf, ruta);
        rb_siguiente(conf);
    } else if (modo == "ahora_pausa" || modo == "entre") {
        _overlay(conf, ruta, 0, true);
    } else {
        _overlay(conf, ruta, n, false);
    }
}

std::string al_aire(const Json& conf, const fs::path& archivo, const std::string& modo,
                    const std::string& tipo, const std::string& texto, const Json& nivel,
                    const Bloqueo& bloqueo) {
    std::string m = modo.empty() ? texto_de(conf, "modo") : modo;
    // Comes before the mode check because local playback maps the modes in its own way.
    if (!es_radioboss(conf)) return al_aire_local(conf, archivo, m, tipo, texto, nivel);
    if (!etiqueta_modo(m)) m = "ahora_encima";

    if (!MODOS_ESPERA.count(m)) {
        try {
            _ejecutar(conf, archivo, m, nivel);
        } catch (const std::exception& e) {
            // An immediate failure reaches both the history and the caller; one in a worker
            // reaches only the history.
            log(tipo, texto, m, false, e.what());
            throw;
        }
        log(tipo, texto, m);
        return "ok";
    }

    auto pend =
        Pendiente::crear(tipo, texto, m, url_media(archivo), locutor_de(texto_de_ruta(archivo)));
    // Listed before the thread starts: a quick worker could otherwise remove the item before it
    // was added, and it would stay pending for good.
    PENDIENTES.con([&](auto& items) { items.push_back(pend); });
    try {
        // Detached: a waiting item never holds up the engine's exit.
        lanzar_hilo("al_aire", [e = Encargo{conf, archivo, m, tipo, texto, nivel, bloqueo, pend}] {
            trabajar(e);
        });
    } catch (...) {
        // No worker exists to remove the item, so it is done here.
        quitar(pend);
        throw;
    }
    // Says only that the item was queued; it may still be cancelled, refused or fail.
    return "espera";
}

// Polls every 0.3 s, with no time limit, until the song's signature differs from the one at the
// start. Cancellation is looked at first, so it wins if both happen between two looks.
bool _esperar_cambio(Pendiente& pend) {
    auto firma = [] { return SONANDO.con([](const Sonando& s) { return s.firma; }); };
    const auto inicial = firma();
    for (;;) {
        if (cancelado(pend)) return false;
        if (firma() != inicial) return true;
        dormir(0.3);
    }
}

std::string al_aire_local(const Json& conf, const fs::path& archivo, const std::string& modo,
                          const std::string& tipo, const std::string& texto, const Json& nivel) {
    return al_aire_local(conf, archivo, modo, tipo, texto, nivel, ATEN, reproducir_local);
}

// The worker keeps aten by reference, so it must outlive the playback; everything else is copied
// or moved in. Only "intro" waits for a change of song; for other modes "ok" means that the worker
// has started, not that the voice was heard.
std::string al_aire_local(const Json& conf, const fs::path& archivo, const std::string& modo,
                          const std::string& tipo, const std::string& texto, const Json& nivel,
                          Atenuador& aten, Reproductor reproducir) {
    const std::string m = modo_local(modo);
    const bool intro = m == "intro";
    auto pend =
        Pendiente::crear(tipo, texto, m, url_media(archivo), locutor_de(texto_de_ruta(archivo)));
    // Only a waiting item shows as pending and can be cancelled.
    if (intro) PENDIENTES.con([&](auto& items) { items.push_back(pend); });
    auto trabajo = [conf, archivo, m, tipo, texto, nivel, pend, intro, &aten,
                    reproducir = std::move(reproducir)] {
        try {
            bool sale = true;
            if (intro) {
                sale = _esperar_cambio(*pend);
                if (sale) dormir(1.2);  // into the new song's intro
            }
            if (sale) {
                reproducir_atenuado(archivo, nivel_local(m, nivel, conf), conf, aten, reproducir);
                log(tipo, texto, m);
            }
        } catch (...) {
            anotar_fallo(tipo, texto, m, texto_del_fallo());
        }
        // Reached after success, cancellation and failure alike, so a waiting item does not linger
        // in the list.
        quitar(pend);
    };
    try {
        lanzar_hilo("al_aire_local", std::move(trabajo));
    } catch (...) {
        quitar(pend);
        throw;
    }
    return intro ? "espera" : "ok";
}

}  // namespace ondivox
