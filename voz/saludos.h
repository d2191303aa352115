// The listeners' greetings: their store ("saludos" in the service's folder), the recordings
// beside it, and the limits of what a listener may send.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"

namespace ondivox::voz {

inline constexpr size_t NOMBRE_MAXIMO = 60;       // characters
inline constexpr size_t MENSAJE_MAXIMO = 400;     // characters
inline constexpr double GRABACION_MAXIMA = 60;    // seconds
inline constexpr size_t SALUDOS_GUARDADOS = 200;  // greetings kept
inline constexpr int SALUDOS_POR_MINUTO = 6;      // from all listeners together
inline constexpr const char* RUTA_PAGINA = "/oyentes";

// {saludos: [{id, estado, nombre, mensaje, texto_ia, audio, recibido}], pendientes, url}, the
// newest first.
Json lista_saludos();

// Keeps a listener's greeting; `wav`, when given, is the recording (see leer_wav). Returns its
// id. Throws ErrorUsuario for an empty or too long text, a bad recording, or too many greetings.
long long agregar_saludo(const std::string& nombre, const std::string& mensaje,
                         const std::optional<std::string>& wav);

// The MP3 of a greeting's recording; ErrorUsuario when the greeting or its recording is missing.
std::filesystem::path audio_saludo(long long id);

// Sets a greeting's state ("pendiente", "emitido" or "descartado") and, when given, the text
// that was read; returns {ok, saludo}. ErrorUsuario for an unknown id or state.
Json cambiar_estado(long long id, const std::string& estado,
                    const std::optional<std::string>& texto);

// Tests: forgets the recent greetings counted for the rate.
void olvidar_ritmo();

}  // namespace ondivox::voz
