/*
 * Decides whether an installed patch's body runs here, inside this same process, in place of the
 * program's own. Attempts are counted in arranque.txt, and a patch whose count has reached 2 is
 * skipped. A reported failure sets the count to 2 at once and relaunches the program without the
 * patch.
 */
#include "arranque/parche_inicio.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <system_error>

#include "core/version.h"
#include "platform/cargador.h"
#include "platform/sistema.h"
#include "update/versiones.h"

namespace ondivox {

namespace fs = std::filesystem;
using namespace plataforma;

namespace {

std::string utf8(const fs::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

// A text member as text; a number as its JSON text; anything else "".
std::string texto_json(const nlohmann::json& j, const char* clave) {
    auto it = j.find(clave);
    if (it == j.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// A missing, blank or non-numeric count is 0. The limit of nine digits keeps std::stoi within int:
// 999999999 still fits.
int arranques(const fs::path& archivo) {
    auto t = leer_archivo(archivo);
    if (!t) return 0;
    size_t i = t->find_first_not_of(" \t\r\n");
    size_t f = t->find_last_not_of(" \t\r\n");
    if (i == std::string::npos) return 0;
    std::string n = t->substr(i, f - i + 1);
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(n);
}

// Failures to write these are ignored: the start must go on.
void escribir(const fs::path& archivo, const std::string& texto, bool anadir) {
    std::ofstream f(archivo, std::ios::binary | (anadir ? std::ios::app : std::ios::trunc));
    f << texto;
}

[[noreturn]] void volver_sin_parche(const std::vector<std::string>& args, const fs::path& dir,
                                    const std::string& version, const std::string& fallo) {
    // Reaches the limit directly, so later starts skip this patch too instead of trying it a
    // second time.
    escribir(dir / "arranque.txt", "2", false);
    escribir(dir / "error.txt", version + ": " + fallo + "\n", true);
    Lanzamiento l;
    l.programa = ruta_ejecutable();
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i].rfind("--esperar", 0) != 0) l.argumentos.push_back(args[i]);
    l.argumentos.push_back("--sin-parche");
    std::vector<std::string> limpio;
    // The prefix also matches ONDIVOX_PARCHE_DIR, so the new process inherits neither variable set
    // for the patch.
    for (auto& e : entorno())
        if (e.rfind("ONDIVOX_PARCHE", 0) != 0) limpio.push_back(e);
    l.entorno = limpio;
    l.desacoplado = true;
    lanzar(l);
    salir_ya(0);
}

}  // namespace

void _arrancar_parche(const std::vector<std::string>& args) {
    if (variable("ONDIVOX_PARCHE")) return;
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--sin-parche") return;
    // A development run: the program as it was built, never a patch of the user's.
    if (auto d = variable("ONDIVOX_DESARROLLO"); d && !d->empty()) return;

    fs::path dir = raiz_datos_usuario() / "Ondivox" / "parche";
    auto bytes = leer_archivo(dir / "parche.json");
    if (!bytes) return;
    // With exceptions off, malformed JSON gives a discarded value, which is not an object, so the
    // patch is skipped.
    auto meta = nlohmann::json::parse(*bytes, nullptr, false);
    if (!meta.is_object()) return;
    std::string version = texto_json(meta, "version");
    if (texto_json(meta, "compat") != COMPATIBILIDAD || !version_mayor(version, VERSION)) return;
    fs::path cuerpo = dir / nombre_cuerpo();
    std::error_code ec;
    if (!fs::is_regular_file(cuerpo, ec)) return;
    int cuenta = arranques(dir / "arranque.txt");
    if (cuenta >= 2) return;
    // Counted before loading, so a crash that never returns here still leaves its mark: 0 becomes
    // 1, then 2, and the third start skips the patch.
    escribir(dir / "arranque.txt", std::to_string(cuenta + 1), false);

    fijar_variable("ONDIVOX_PARCHE", version);
    fijar_variable("ONDIVOX_PARCHE_DIR", utf8(dir));
    std::string error;
    EntradaCuerpo entrada = cargar_cuerpo(cuerpo, error);
    // volver_sin_parche never returns, so the call below always has a valid entry.
    if (!entrada) volver_sin_parche(args, dir, version, "no se pudo cargar: " + error);
    // The entry takes mutable char pointers; the copy owns that text during the call and leaves
    // `args` intact for a relaunch.
    std::vector<std::string> copia = args;
    std::vector<char*> punteros;
    for (auto& a : copia) punteros.push_back(a.data());
    punteros.push_back(nullptr);
    char texto[2048] = "";
    int estado = entrada(static_cast<int>(copia.size()), punteros.data(), texto, sizeof texto);
    // Negative means the body failed, with the reason in `texto`; zero or more is its exit status.
    if (estado < 0)
        volver_sin_parche(args, dir, version, std::string("error al arrancar: ") + texto);
    salir_ya(estado);
}

}  // namespace ondivox
