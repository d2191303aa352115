// What the engine asks of the operating system. One implementation per system lives in
// platform/linux and platform/windows; nothing outside platform/ calls the system directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ondivox::plataforma {

// Environment variables, in UTF-8. An unset variable is absent; a set but empty one is "".
std::optional<std::string> variable(const std::string& nombre);
void fijar_variable(const std::string& nombre, const std::string& valor);
void borrar_variable(const std::string& nombre);
// Every variable of this process as "NOMBRE=valor".
std::vector<std::string> entorno();

// The folder that holds per-user application data: APPDATA when set and not empty, else
// the user's home folder.
std::filesystem::path raiz_datos_usuario();

int pid_propio();
// Whether a process with this id runs; absent when the system cannot tell.
std::optional<bool> proceso_existe(int pid);

struct Lanzamiento {
    std::filesystem::path programa;
    std::vector<std::string> argumentos;  // without the program itself
    // Absent: the current environment. Otherwise exactly these "NOMBRE=valor" entries.
    std::optional<std::vector<std::string>> entorno;
    // A new process group, detached from this one (the restart after a patch); otherwise
    // only without a console window.
    bool desacoplado = false;
};
// Starts the program without waiting for it; false when it could not be started.
bool lanzar(const Lanzamiento& l);

// A child process that the caller waits for (tests, tools): standard output and error go to
// `salida` (appended). Returns its pid, or absent when it could not be started.
std::optional<int> lanzar_hijo(const Lanzamiento& l, const std::filesystem::path& salida);
// The exit status of a child started by lanzar_hijo, or absent when it has not ended within
// `segundos` (real time).
std::optional<int> esperar_hijo(int pid, double segundos);
// Ends a child started by lanzar_hijo at once.
void terminar_hijo(int pid);

// Resident memory of a process in bytes, or absent when it cannot be read.
std::optional<std::uint64_t> memoria_residente(int pid);

// Programs that can show the page as an application window, in the order to try them.
std::vector<std::filesystem::path> navegadores_candidatos();
// Opens an address in the user's default browser, or a folder with the desktop's "open".
bool abrir_con_escritorio(const std::string& destino);
// Opens a folder in the desktop's file manager (the shell's "open" on Windows), with the path
// handed over as one argument, never through a command line; false when it could not be done.
bool abrir_carpeta(const std::filesystem::path& carpeta);

// Starts a downloaded installer with these parameters without waiting for it: on Windows
// through the shell's "open" action (Windows may ask the user to allow it), elsewhere as a
// program of its own, made executable first. No command shell reads the parameters. False
// when it could not be started.
bool abrir_instalador(const std::filesystem::path& programa,
                      const std::vector<std::string>& parametros);

std::string nombre_nodo();
// The hardware address of one network adapter, always the same one, as 48 bits.
std::uint64_t direccion_mac();
// The machine architecture as the system names it (AMD64, x86_64, ...).
std::string arquitectura();

// Full path of the file that holds the calling code (the engine body or the program).
std::filesystem::path ruta_modulo_propio();
std::filesystem::path ruta_ejecutable();

// Whole-file read that never stops another process's or thread's rename over the same file.
// Absent when the file does not exist; when it exists but cannot be read (busy, out of
// descriptors, a folder), absent with `error` set, so that a caller about to write it back
// can tell an unreadable file from an absent one.
std::optional<std::string> leer_archivo(const std::filesystem::path& ruta, std::error_code& error);
// The same, absent in both cases: for reads that may fall back to a default.
std::optional<std::string> leer_archivo(const std::filesystem::path& ruta);

// What tells one version of a file from another without reading it: its size, its last write
// and, where the system keeps them, the file's number and the change time of its record (a
// rename over it changes both). Absent when the file does not exist or cannot be examined.
struct FirmaArchivo {
    std::uint64_t tamano = 0;
    std::int64_t escrito = 0;   // last write, nanoseconds since the epoch
    std::int64_t cambiado = 0;  // last change of its record; 0 where the system has none
    std::uint64_t numero = 0;   // the file's number; 0 where the system has none
    bool operator==(const FirmaArchivo&) const = default;
};
std::optional<FirmaArchivo> firma_archivo(const std::filesystem::path& ruta);
// The clock the file system stamps its writes with, in the same unit as FirmaArchivo::escrito.
std::int64_t reloj_de_archivos();

// A file written under a temporary name and then put in place of its destination in one step.
// Before that step it is flushed to disk (and, on Linux, the folder after it), so that neither
// a crash nor a power cut leaves a part of it under the destination's name. Readers of the old
// file keep reading it meanwhile. Without `colocar` the temporary file is removed.
class ArchivoNuevo {
  public:
    // Creates or truncates `temporal`; throws std::system_error.
    ArchivoNuevo(std::filesystem::path temporal, std::filesystem::path destino);
    ~ArchivoNuevo();
    ArchivoNuevo(const ArchivoNuevo&) = delete;
    ArchivoNuevo& operator=(const ArchivoNuevo&) = delete;

    void escribir(std::string_view bytes);
    // Flushes the file and renames it over the destination; throws std::system_error.
    void colocar();

  private:
    void cerrar();
    std::filesystem::path temporal_, destino_;
    std::intptr_t manija_ = -1;  // descriptor or handle
    bool colocado_ = false;
};

// Puts `origen` in place of `destino` in one step, replacing it; readers of the old file keep
// reading it.
void reemplazar_archivo(const std::filesystem::path& origen, const std::filesystem::path& destino);

// The PC's own time zone: seconds east of UTC at the given epoch second.
long desfase_local(std::int64_t epoca);

// Whether a listening socket may set SO_REUSEADDR: on Linux it only lets a port in TIME_WAIT
// be bound again; on Windows it would let another program take a port that is in use.
bool reusar_direccion_al_escuchar();

// Ends the process at once, without running destructors or joining threads.
[[noreturn]] void salir_ya(int estado);

}  // namespace ondivox::plataforma
