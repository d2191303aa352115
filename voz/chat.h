// An OpenAI-compatible chat endpoint named in the settings (a local llama.cpp, Ollama or LM
// Studio server) that rewrites what the template writer found, so that it never has facts of
// its own to invent.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"

namespace ondivox::voz {

// The text the endpoint writes for the request `datos` from the template writer's `base`, or
// absent when no endpoint is set, it fails, it is late (`chat_espera` seconds) or its text is
// empty or cut.
std::optional<std::string> escribir_con_chat(const Json& datos, const std::string& base,
                                             const Json& ajustes);

// The writer's name in the reply when the endpoint wrote the text.
std::string motor_chat(const Json& ajustes);

}  // namespace ondivox::voz
