// Loading the engine body: the launcher's only need of the system.
#pragma once

#include <filesystem>
#include <string>

namespace ondivox::plataforma {

// The entry point every engine body exports.
// Returns the status to end with, or -1 when a failure escaped (described in `error`).
using EntradaCuerpo = int (*)(int argc, char** argv, char* error, int tam_error);
inline constexpr const char* kEntradaCuerpo = "ondivox_ejecutar";

// File name of the engine body on this system (libondivox.so, ondivox.dll).
std::string nombre_cuerpo();

// Folder of the running program.
std::filesystem::path carpeta_programa();

// Loads a body and finds its entry; on failure returns nullptr and says why in `error`.
EntradaCuerpo cargar_cuerpo(const std::filesystem::path& ruta, std::string& error);

}  // namespace ondivox::plataforma
