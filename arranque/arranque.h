// Start-up and instance control: one engine per user, on the first free loopback port.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ondivox {

class Servidor;

// The port file in the data folder: the port in decimal, no line end.
inline constexpr const char* PUERTO_ARCH = "puerto.txt";
inline constexpr int PUERTO_PRIMERO = 8765;
inline constexpr int PUERTO_ULTIMO = 8799;
// Held locked by the engine of the data folder for its whole life.
inline constexpr const char* CERROJO_ARCH = "instancia.cerrojo";

// The whole start of the engine (`args` without the program name). Returns only when an
// engine already runs for this user; otherwise it serves HTTP until the process ends.
int principal(const std::vector<std::string>& args);

// The port of an engine of this user that answers, or absent.
std::optional<int> ya_abierto();

// The server listening on the first port from `preferido` to 8799 that binds on 127.0.0.1;
// absent when none does.
std::unique_ptr<Servidor> servidor_en_puerto_libre(int preferido = PUERTO_PRIMERO);

// Opens the page as an application window, or in the default browser; never waits.
void abrir_ventana(const std::string& url);
// The arguments given to the window's browser.
std::vector<std::string> argumentos_ventana(const std::string& url);

// Waits for every process named by an "--esperar=PID" argument to end (at most 30 s each).
void _esperar_cierre(const std::vector<std::string>& args);

}  // namespace ondivox
