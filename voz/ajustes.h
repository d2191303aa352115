// The voice service's own folder of the data folder and its settings file, written through the
// store (atomic, under its lock).
#pragma once

#include <filesystem>
#include <string>

#include "core/json.h"

namespace ondivox::voz {

// The service's fixed default port, outside the engine's 8765..8799.
inline constexpr int PUERTO_VOZ = 8740;
// The folder inside the data folder.
inline constexpr const char* CARPETA_VOZ = "voz";

// Points the store at `datos`/voz (created): the store keys "ajustes" and "saludos", and the
// folder "grabaciones" for the listeners' recordings.
void preparar_carpeta_voz(const std::filesystem::path& datos);

// The settings, every missing or wrong-typed field at its default:
//   puerto (PUERTO_VOZ), oyentes_direccion ("127.0.0.1"), oyentes_puerto (8741),
//   oyentes_nombre (""),
//   meteo_url, geocodificacion_url (Open-Meteo's), chat_url (""), chat_modelo (""),
//   chat_clave (""), chat_espera (20 s).
Json ajustes();
// Writes the settings file with every field, as read, when it is missing.
void asegurar_ajustes();

}  // namespace ondivox::voz
