/*
 * Gives the rest of the program its access to Linux: environment, processes, the desktop opener,
 * machine details, file reading and durable file replacement. Processes are started by one
 * posix_spawn helper; from there either a detached thread reaps the child, or the caller gets its
 * pid and must wait for it or kill it. New file content goes to a temporary name, is synced and
 * closed, and then takes the final name by rename. Queries report failure through their return
 * value, while writing files throws with the errno of the failed call.
 */
#include "platform/sistema.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace ondivox::plataforma {

namespace fs = std::filesystem;

std::optional<std::string> variable(const std::string& nombre) {
    const char* v = std::getenv(nombre.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

void fijar_variable(const std::string& nombre, const std::string& valor) {
    ::setenv(nombre.c_str(), valor.c_str(), 1);
}

void borrar_variable(const std::string& nombre) {
    ::unsetenv(nombre.c_str());
}

// Copies the entries as "NAME=value" strings. After clearenv() environ is null, which gives an
// empty list.
std::vector<std::string> entorno() {
    std::vector<std::string> r;
    for (char** e = environ; e && *e; ++e) r.emplace_back(*e);
    return r;
}

// An empty variable counts as unset, so APPDATA="" falls through to HOME, and an empty HOME to the
// current folder.
fs::path raiz_datos_usuario() {
    if (auto a = variable("APPDATA"); a && !a->empty()) return fs::path(*a);
    if (auto h = variable("HOME"); h && !h->empty()) return fs::path(*h);
    return fs::current_path();
}

int pid_propio() {
    return static_cast<int>(::getpid());
}

// Signal 0 delivers nothing and just checks the pid. Zero and negative values are refused first
// because kill() reads them as process groups. A child that has ended but is not yet reaped still
// counts as existing.
std::optional<bool> proceso_existe(int pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) == 0) return true;
    return errno == EPERM;  // exists, but belongs to someone else
}

namespace {

// Finds a program on PATH, as a shell would.
std::optional<fs::path> en_path(const std::string& programa) {
    auto path = variable("PATH");
    if (!path) return std::nullopt;
    std::stringstream ss(*path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty()) continue;
        fs::path p = fs::path(dir) / programa;
        // X_OK also succeeds on a folder that may be entered, hence the second test.
        if (::access(p.c_str(), X_OK) == 0 && !fs::is_directory(p)) return p;
    }
    return std::nullopt;
}

}  // namespace

namespace {

// posix_spawn with the standard streams on /dev/null or a log file, in a session of its own.
std::optional<pid_t> arrancar(const Lanzamiento& l, const fs::path* salida) {
    std::vector<std::string> args{l.programa.string()};
    args.insert(args.end(), l.argumentos.begin(), l.argumentos.end());
    // argv points into the strings of args, so args must be complete before this: a later
    // insertion could move them and leave dangling pointers. The same holds for env and envp
    // below.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A given environment replaces ours whole; nothing is merged, so a variable left out of it is
    // absent in the child.
    std::vector<std::string> env = l.entorno ? *l.entorno : entorno();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    if (salida) {
        posix_spawn_file_actions_addopen(&acciones, 1, salida->c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        // The actions run in the order added: descriptor 1 must already be the log when 2 is made
        // a copy of it. Both then share one open file in append mode.
        posix_spawn_file_actions_adddup2(&acciones, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
    }
    // Nothing else of ours: Asio's sockets are not close-on-exec, and a child holding the
    // engine's listening socket would keep its port taken after the engine has gone.
    posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Our own session: the child outlives us and gets no terminal of ours.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    // The error number is the return value here, not errno. A program name without a slash is
    // looked up on PATH.
    int r = ::posix_spawnp(&pid, args[0].c_str(), &acciones, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&acciones);
    if (r != 0) return std::nullopt;
    return pid;
}

}  // namespace

bool lanzar(const Lanzamiento& l) {
    auto pid = arrancar(l, nullptr);
    if (!pid) return false;
    // Nobody waits for the child's outcome; a reaper keeps it from staying a zombie if it
    // ends before us. Every launched process already has its own session, detached or not.
    // The reaper is running before we return: a second start ends right after opening the
    // window, and a process must not end while one of its threads is still being created.
    std::promise<void> en_marcha;
    // The future is taken before the promise is moved into the thread; afterwards en_marcha here
    // has no shared state left.
    auto listo = en_marcha.get_future();
    std::thread([p = *pid, en_marcha = std::move(en_marcha)]() mutable {
        en_marcha.set_value();
        ::waitpid(p, nullptr, 0);
    }).detach();
    listo.wait();
    return true;
}

// The caller now owns the child: until esperar_hijo returns its status or terminar_hijo ends it,
// it stays a zombie once it exits.
std::optional<int> lanzar_hijo(const Lanzamiento& l, const fs::path& salida) {
    auto pid = arrancar(l, &salida);
    if (!pid) return std::nullopt;
    return static_cast<int>(*pid);
}

// Polls every 5 ms. No value means either that time ran out, with the child still running and free
// to be awaited again, or that the pid is no child of ours to wait for. Once a status is returned
// the pid is reaped and may be reused, so it must not go to terminar_hijo.
std::optional<int> esperar_hijo(int pid, double segundos) {
    auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
    for (;;) {
        int estado = 0;
        pid_t r = ::waitpid(pid, &estado, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(estado)) return WEXITSTATUS(estado);
            // The shell's convention: a child killed by SIGKILL (9) gives 137.
            if (WIFSIGNALED(estado)) return 128 + WTERMSIG(estado);
        }
        if (r < 0) return std::nullopt;
        // Tested after waitpid, so a limit of 0 still looks once.
        if (std::chrono::steady_clock::now() >= fin) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void terminar_hijo(int pid) {
    // kill() with 0 would hit our own process group, and with -1 every process we may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::optional<std::uint64_t> memoria_residente(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string linea;
    while (std::getline(f, linea)) {
        if (linea.rfind("VmRSS:", 0) != 0) continue;
        // Skips the six characters of "VmRSS:"; a line with 2048 kB gives 2097152 bytes. A zombie
        // has no such line, so it yields no value.
        std::istringstream ss(linea.substr(6));
        std::uint64_t kb = 0;
        if (ss >> kb) return kb * 1024;
    }
    return std::nullopt;
}

std::vector<fs::path> navegadores_candidatos() {
    std::vector<fs::path> r;
    for (const char* p : {"microsoft-edge", "google-chrome", "chromium"})
        if (auto ruta = en_path(p)) r.push_back(*ruta);
    return r;
}

// The target travels as one argument with no shell between, so spaces and quotes need no escaping.
// True means xdg-open started, not that it opened anything.
bool abrir_con_escritorio(const std::string& destino) {
    auto xdg = en_path("xdg-open");
    if (!xdg) return false;
    return lanzar({*xdg, {destino}, std::nullopt, false});
}

bool abrir_instalador(const fs::path& programa, const std::vector<std::string>& parametros) {
    std::error_code ec;
    fs::permissions(programa, fs::perms::owner_exec, fs::perm_options::add, ec);
    if (ec) return false;
    return lanzar({programa, parametros, std::nullopt, false});
}

bool abrir_carpeta(const fs::path& carpeta) {
    std::error_code ec;
    if (!fs::is_directory(carpeta, ec) || !carpeta.is_absolute()) return false;
    auto xdg = en_path("xdg-open");
    if (!xdg) return false;
    // Absolute, so it begins with "/" and cannot be taken for an option.
    return lanzar({*xdg, {carpeta.string()}, std::nullopt, false});
}

std::string nombre_nodo() {
    struct utsname u {};
    if (::uname(&u) != 0) return "";
    return u.nodename;
}

std::uint64_t direccion_mac() {
    // The first adapter by name with a real address, so the choice is the same at every start.
    std::vector<std::string> nombres;
    std::error_code ec;
    for (auto& e : fs::directory_iterator("/sys/class/net", ec))
        nombres.push_back(e.path().filename());
    std::sort(nombres.begin(), nombres.end());
    for (auto& n : nombres) {
        if (n == "lo") continue;
        std::ifstream f("/sys/class/net/" + n + "/address");
        std::string texto;
        if (!(f >> texto)) continue;
        std::uint64_t mac = 0;
        int digitos = 0;
        for (char c : texto) {
            if (c == ':') continue;
            int v =
                std::isxdigit(static_cast<unsigned char>(c))
                    ? (std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                   : (std::tolower(c) - 'a' + 10))
                    : -1;
            if (v < 0) break;
            // Each hex digit shifts in four bits: "1a" makes 0x1, then 0x1a.
            mac = (mac << 4) | static_cast<std::uint64_t>(v);
            ++digitos;
        }
        // A full address has exactly 12 digits, so "00:1a:2b:3c:4d:5e" gives 0x001a2b3c4d5e.
        // Shorter or longer addresses and all zeros move on to the next adapter.
        if (digitos == 12 && mac != 0) return mac;
    }
    return 0;
}

std::string arquitectura() {
    struct utsname u {};
    if (::uname(&u) != 0) return "";
    return u.machine;
}

// dladdr on an address of this code names the module that contains it: the shared library when
// built into one, else the executable.
fs::path ruta_modulo_propio() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ruta_modulo_propio), &info) && info.dli_fname)
        return fs::absolute(info.dli_fname);
    return ruta_ejecutable();
}

fs::path ruta_ejecutable() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}

// A missing file gives no value and a clear error; other failures give no value and set it. An
// empty file gives an empty string.
std::optional<std::string> leer_archivo(const fs::path& ruta, std::error_code& error) {
    error.clear();
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    std::string r;
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::error_code(errno, std::generic_category());
            break;
        }
        if (n == 0) break;
        r.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // A failure midway discards what was read, so partial content is never returned.
    if (error) return std::nullopt;
    return r;
}

std::optional<std::string> leer_archivo(const fs::path& ruta) {
    std::error_code ec;
    return leer_archivo(ruta, ec);
}

// The inode and change time reveal a file swapped by rename even when size and modification time
// match.
std::optional<FirmaArchivo> firma_archivo(const fs::path& ruta) {
    struct stat st;
    if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
    auto ns = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return FirmaArchivo{static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim),
                        static_cast<std::uint64_t>(st.st_ino)};
}

// Same epoch and unit as the times in firma_archivo, so they can be compared.
std::int64_t reloj_de_archivos() {
    timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

namespace {

// Reads errno, so call it straight after the failing call.
std::system_error error_de(const std::string& que, const fs::path& ruta) {
    return std::system_error(errno, std::generic_category(), que + " " + ruta.string());
}

// The rename itself is only durable once the folder that holds the name is on disk.
void asentar_carpeta(const fs::path& archivo) {
    fs::path carpeta = archivo.parent_path();
    if (carpeta.empty()) carpeta = ".";
    int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the rename took place; only its durability is uncertain
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// Both paths must be on one filesystem, since rename cannot cross. A leftover temporary is
// truncated.
ArchivoNuevo::ArchivoNuevo(fs::path temporal, fs::path destino)
    : temporal_(std::move(temporal)), destino_(std::move(destino)) {
    int fd = ::open(temporal_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw error_de("no se puede escribir", temporal_);
    manija_ = fd;
}

ArchivoNuevo::~ArchivoNuevo() {
    cerrar();
    // Without a completed colocar() the temporary is removed and the destination stays as it was.
    if (!colocado_) ::unlink(temporal_.c_str());
}

void ArchivoNuevo::cerrar() {
    if (manija_ >= 0) ::close(static_cast<int>(manija_));
    manija_ = -1;
}

void ArchivoNuevo::escribir(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(static_cast<int>(manija_), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw error_de("no se pudo escribir", temporal_);
        // write() may take less than asked: with 4 of 10 bytes taken, the loop goes on with the
        // other 6.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void ArchivoNuevo::colocar() {
    // Content must reach the disk before the rename, or a crash could leave the final name on
    // incomplete data.
    if (::fsync(static_cast<int>(manija_)) != 0) throw error_de("no se pudo escribir", temporal_);
    int fd = static_cast<int>(manija_);
    // Cleared before closing, because Linux releases the descriptor even when close() fails and
    // the destructor must not close it again.
    manija_ = -1;
    if (::close(fd) != 0) throw error_de("no se pudo escribir", temporal_);
    reemplazar_archivo(temporal_, destino_);
    // Set last: if the rename throws, the destructor still removes the temporary.
    colocado_ = true;
}

void reemplazar_archivo(const fs::path& origen, const fs::path& destino) {
    fs::rename(origen, destino);
    asentar_carpeta(destino);
}

// Seconds east of UTC at that moment, daylight saving included: UTC+2 gives 7200. An unconvertible
// time gives 0.
long desfase_local(std::int64_t epoca) {
    std::time_t t = static_cast<std::time_t>(epoca);
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return 0;
    return tm.tm_gmtoff;
}

// On Linux SO_REUSEADDR allows binding again while old connections sit in TIME_WAIT, yet a second
// active listener on the port is still refused.
bool reusar_direccion_al_escuchar() {
    return true;
}

void salir_ya(int estado) {
    // _Exit runs no destructors or atexit handlers, so C streams are flushed here first.
    std::fflush(nullptr);
    std::_Exit(estado);
}

}  // namespace ondivox::plataforma
