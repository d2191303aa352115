// Loading the engine body: the launcher's only need of the system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondivox::plataforma {

// The entry point every engine body exports.
// Returns the status to end with, or -1 when a failure escaped (described in `error`).
using EntradaCuerpo = int (*)(int argc, char** argv, char* error, int tam_error);
inline constexpr const char* kEntradaCuerpo = "ondivox_ejecutar";

// Texts every engine body answers through these entries (`const char* f()`): its version and
// its compatibility tag.
inline constexpr const char* kVersionCuerpo = "ondivox_version";
inline constexpr const char* kCompatibilidadCuerpo = "ondivox_compatibilidad";

// File name of the engine body on this system (libondivox.so, ondivox.dll).
std::string nombre_cuerpo();

// Folder of the running program.
std::filesystem::path carpeta_programa();

// Loads a body and finds its entry; on failure returns nullptr and says why in `error`.
EntradaCuerpo cargar_cuerpo(const std::filesystem::path& ruta, std::string& error);

// Loads a body, calls one of its text entries and unloads it again; absent with `error` set
// when the body cannot be loaded or lacks that entry or the body's own.
std::optional<std::string> texto_del_cuerpo(const std::filesystem::path& ruta, const char* entrada,
                                            std::string& error);

// The program's arguments in UTF-8, the program itself first, from what main was given.
// Windows rebuilds them from the wide command line: main's own are in the ANSI code page.
std::vector<std::string> argumentos_del_proceso(int argc, char** argv);

// Lets the start-up messages of a program without a console window reach whoever started
// it: on Windows the error output the caller redirected, else the console it was started
// from. Nothing to do on Linux.
void preparar_salida_de_errores();

}  // namespace ondivox::plataforma
