// The one road to the air: every voice file, ad, section, time announcement, greeting and
// effect goes through al_aire. With RadioBoss, the immediate modes act in the caller's thread
// and the waiting modes become pending items, each with a worker that waits for its moment;
// with any other playout program the engine plays the file itself.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/json.h"
#include "core/registros.h"
#include "onair/reproduccion_local.h"

namespace ondivox {

// The caller's block test at the moment of airing: non-empty text (the end of a no-talk
// window, HH:MM) when the item may not air now.
using Bloqueo = std::function<std::string()>;

// "ok" when the file went on air at once, "espera" when a pending item was created. An
// immediate mode's failure is written to the history and then raised. Empty `modo` is the
// configured one; null `nivel` the configured music level.
std::string al_aire(const Json& conf, const std::filesystem::path& archivo,
                    const std::string& modo = "", const std::string& tipo = tipos::LOCUCION,
                    const std::string& texto = "", const Json& nivel = nullptr,
                    const Bloqueo& bloqueo = {});

// Puts the file on air in RadioBoss now, in the mode given; with `evento`, fires that
// prepared event instead. Raises what RadioBoss answered.
void _ejecutar(const Json& conf, const std::filesystem::path& archivo, const std::string& modo,
               const Json& nivel = nullptr, const std::string& evento = "");

// The road for playout programs other than RadioBoss: "espera" for "intro", else "ok",
// always at once; the outcome reaches only the history.
std::string al_aire_local(const Json& conf, const std::filesystem::path& archivo,
                          const std::string& modo, const std::string& tipo,
                          const std::string& texto, const Json& nivel = nullptr);
// The same with the ducker and the player given (tests); both must outlive the worker.
std::string al_aire_local(const Json& conf, const std::filesystem::path& archivo,
                          const std::string& modo, const std::string& tipo,
                          const std::string& texto, const Json& nivel, Atenuador& aten,
                          Reproductor reproducir);

// Waits for the current song to change: true when it changed, false when the item was
// cancelled. No time limit.
bool _esperar_cambio(Pendiente& pend);

}  // namespace ondivox
