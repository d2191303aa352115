/*
 * Carries an update from the question to the endpoint through to a restart on the new patch or a
 * started installer. A check stores the chosen offer in ACT.info; act_iniciar claims ACT.estado
 * and starts the worker, which copies the offer, downloads it and moves estado along, while the
 * page reads the same state through act_publico. An empty estado means idle: only then may a check
 * replace the offer or a new update start, and the worker empties it again when it fails. ACT_LOCK
 * is therefore held for short reads and writes only, and slow work happens between them.
 */
#include "update/actualizaciones.h"

#include <fstream>
#include <system_error>

#include "core/almacen.h"
#include "core/destinos.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/momento.h"
#include "core/rutas.h"
#include "core/sha256.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "core/url.h"
#include "core/version.h"
#include "platform/http.h"
#include "platform/sistema.h"
#include "update/parche.h"
#include "update/versiones.h"

namespace ondivox {

namespace fs = std::filesystem;

EstadoActualizacion ACT;
std::mutex ACT_LOCK;
std::function<void()> REINICIO_TRAS_PARCHE = act_reiniciar;

namespace {

// act_descargar writes, hashes and reports progress once per piece of this size (256 KiB), so
// ACT_LOCK is taken once per piece however small the network reads are.
constexpr std::size_t TROZO_DESCARGA = 262144;
constexpr std::size_t BLOQUE_HUELLA = 1048576;
constexpr const char* MENSAJE_SIN_INSTALAR =
    "No se instaló: acepta el aviso de Windows (Sí) para actualizar. Pulsa «Reintentar».";

std::string agente() {
    return std::string("Ondivox/") + VERSION;
}

// Uppercase hex digits are refused, not folded, because the digest is later compared as plain text
// with the computed one.
bool es_huella(const Json& v) {
    if (!v.is_string()) return false;
    const std::string& t = v.get_ref<const std::string&>();
    if (t.size() != 64) return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The checks both offers share: origin, digest and a version above ours.
bool oferta_valida(const Json& o, const std::vector<std::string>& dominios) {
    if (!o.is_object() || o.empty()) return false;
    const Json& url = campo(o, "url");
    const Json& version = campo(o, "version");
    // Each type test comes before its get<std::string>, which throws on any other type; a throw
    // would lose the other offer of the same reply too. A version equal to VERSION fails, since
    // version_mayor is strict.
    return url.is_string() && origen_permitido(url.get<std::string>(), dominios) &&
           es_huella(campo(o, "sha256")) && version.is_string() &&
           version_mayor(version.get<std::string>(), VERSION);
}

// In an offer that passed oferta_valida the version holds only digits and dots: any other text
// counts as 0, which is never above VERSION. So it cannot bring a path separator into the file
// name.
std::string nombre_descarga(const Json& a) {
    std::string version = texto_de(a, "version");
    return texto_de(a, "clase") == "parche" ? "Ondivox-" + version + ".parche"
                                            : "Ondivox-Instalador-" + version + ".exe";
}

// Gives "" when the file cannot be opened or read, which never equals a 64-digit digest, so the
// caller simply downloads again.
std::string huella_de_archivo(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return "";
    Sha256 h;
    std::string bloque(BLOQUE_HUELLA, '\0');
    while (f) {
        f.read(bloque.data(), static_cast<std::streamsize>(bloque.size()));
        // The last read usually comes up short and sets the stream's fail state, yet gcount still
        // tells how many bytes arrived; they are hashed before the loop test ends it.
        h.agregar(std::string_view(bloque.data(), static_cast<std::size_t>(f.gcount())));
    }
    if (f.bad()) return "";
    return h.terminar_hex();
}

// `cambio` runs with ACT_LOCK held, and the mutex is not recursive: it must not call fijar,
// act_publico or anything else that locks it.
void fijar(const std::function<void(EstadoActualizacion&)>& cambio) {
    std::lock_guard g(ACT_LOCK);
    cambio(ACT);
}

// The installed patch's parche.json, or null.
Json parche_instalado() {
    auto bytes = plataforma::leer_archivo(parche_dir() / "parche.json");
    if (!bytes) return nullptr;
    auto v = analizar_json(*bytes);
    return v && v->is_object() ? *v : Json(nullptr);
}

void _borrar_parche_obsoleto() {
    if (plataforma::variable("ONDIVOX_PARCHE")) return;
    Json p = parche_instalado();
    if (p.is_null()) return;
    // With an engine at 6.6, a patch 6.6 or 6.5 is removed and 6.6.1 stays. A folder whose
    // parche.json cannot be read was already left alone above.
    if (version_mayor(texto(campo(p, "version")), VERSION)) return;
    std::error_code ec;
    fs::remove_all(parche_dir(), ec);
}

}  // namespace

fs::path act_dir() {
    return APP_DIR / "actualizacion";
}

bool origen_permitido(const std::string& url, const std::vector<std::string>& dominios) {
    std::string u;
    // Only the address is lowered, so the domains must be given in lowercase to match.
    for (char c : url) u += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const std::string esquema = "https://";
    if (u.rfind(esquema, 0) != 0) return false;
    // An address that ends right after the host, without a "/", is refused.
    std::size_t barra = u.find('/', esquema.size());
    if (barra == std::string::npos) return false;
    std::string anfitrion = u.substr(esquema.size(), barra - esquema.size());
    for (auto& d : dominios) {
        if (d.empty() || anfitrion.size() < d.size()) continue;
        if (anfitrion.compare(anfitrion.size() - d.size(), d.size(), d) != 0) continue;
        // In front of the domain: nothing, or labels each followed by a dot.
        std::string delante = anfitrion.substr(0, anfitrion.size() - d.size());
        // For a domain D, "dl.D" leaves "dl." and goes on to the label check, while "malD" leaves
        // "mal" without a final dot and is refused. Characters such as "@" or ":" in front of the
        // domain fail the label check, as do two dots in a row.
        if (delante.empty()) return true;
        if (delante.back() != '.') continue;
        bool bien = true;
        std::size_t largo_etiqueta = 0;
        for (char c : delante) {
            if (c == '.') {
                if (largo_etiqueta == 0) bien = false;
                largo_etiqueta = 0;
            } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
                ++largo_etiqueta;
            } else {
                bien = false;
            }
        }
        if (bien) return true;
    }
    return false;
}

Json _elegir_oferta(std::string_view cuerpo) {
    auto r = analizar_json(cuerpo);
    if (!r || !r->is_object()) return nullptr;
    // Compared with the boolean itself, so a 1 or a "true" in quotes gives no offer.
    if (campo(*r, "ok") != true || campo(*r, "hay") != true) return nullptr;
    auto dominios = destinos::dominios_actualizacion();
    const Json& parche = campo(*r, "parche");
    const Json& instalador = campo(*r, "instalador");
    bool parche_ok = oferta_valida(parche, dominios) && campo(parche, "electron").is_string() &&
                     campo(parche, "electron").get<std::string>() == COMPATIBILIDAD;
    bool instalador_ok = oferta_valida(instalador, dominios);
    Json elegida;
    std::string clase;
    // The patch wins unless the installer is strictly newer: with both at 6.7 the patch is chosen,
    // with patch 6.7 and installer 6.8 the installer. If only one of them is valid, that one is
    // taken.
    if (parche_ok && (!instalador_ok || !version_mayor(texto(campo(instalador, "version")),
                                                       texto(campo(parche, "version"))))) {
        elegida = parche;
        clase = "parche";
    } else if (instalador_ok) {
        elegida = instalador;
        clase = "instalador";
    } else {
        return nullptr;
    }
    // Written over whatever the reply had under these keys; nombre_descarga and act_trabajo branch
    // on `clase`, so it must come from the choice made here.
    elegida["clase"] = clase;
    elegida["ultima"] = campo(*r, "version");
    elegida["obligatoria"] = verdadero(campo(*r, "obligatoria"));
    const Json& notas = campo(*r, "notas");
    elegida["notas"] = notas.is_array() ? notas : Json::array();
    elegida["tengo"] = VERSION;
    return elegida;
}

Json act_consultar() {
    try {
        plataforma::PeticionHttp p;
        p.url = destinos::actualizacion() + "?app=ondivox&v=" + codificar_url(VERSION) +
                "&e=" + codificar_url(COMPATIBILIDAD);
        p.cabeceras = {{"User-Agent", agente()}};
        p.espera_conexion = p.espera_respuesta = 10;
        auto r = plataforma::http_pedir(p);
        if (r.estado != 200) return nullptr;
        return _elegir_oferta(r.cuerpo);
    } catch (const std::exception&) {
        // A failed request gives the same null as a reply without an offer, and callers cannot
        // tell them apart.
        return nullptr;
    }
}

Json act_revisar() {
    Json oferta = act_consultar();
    std::lock_guard g(ACT_LOCK);
    ACT.revisado = ahora();
    // While an update runs, `info` keeps the offer being installed. While idle it takes the result
    // as it is, so a failed check also clears an earlier offer.
    if (ACT.estado.empty()) ACT.info = oferta;
    return oferta;
}

Bucle hilo_actualizaciones() {
    // Shared so that copies of the closure see the same flag. The first pass only tidies up and
    // returns 8, the seconds until the first real check.
    auto primera = std::make_shared<bool>(true);
    return lanzar_bucle("hilo_actualizaciones", 21600, [primera]() -> double {
        if (*primera) {
            *primera = false;
            _borrar_parche_obsoleto();
            return 8;
        }
        act_revisar();
        return 21600;
    });
}

fs::path act_descargar(const Json& a) {
    fs::create_directories(act_dir());
    fs::path destino = act_dir() / ruta_de_texto(nombre_descarga(a));
    std::string esperada = texto_de(a, "sha256");
    std::error_code ec;
    // A complete file from an earlier attempt is used again without a request; one with another
    // digest is downloaded anew.
    if (fs::is_regular_file(destino, ec) && huella_de_archivo(destino) == esperada) return destino;

    fs::path parcial = destino;
    parcial += ".descarga";
    plataforma::PeticionHttp p;
    p.url = texto_de(a, "url");
    p.cabeceras = {{"User-Agent", agente()}};
    p.espera_conexion = p.espera_respuesta = 30;
    p.seguir_redirecciones = true;
    auto dominios = destinos::dominios_actualizacion();
    // Redirections are followed, and the offer's own check saw only the first address, so the same
    // origin test goes along with the request.
    p.permitir = [dominios](const std::string& u) { return origen_permitido(u, dominios); };
    long long tam = entero(campo(a, "tam")).value_or(0);

    // The partial file goes when anything fails before it is renamed into place.
    try {
        plataforma::ArchivoNuevo archivo(parcial, destino);
        Sha256 huella;
        std::string trozo;
        trozo.reserve(TROZO_DESCARGA);
        long long escritos = 0;
        // Writes and hashes the same bytes, so the digest covers exactly what went to the file;
        // the clear then makes room for the next piece.
        auto volcar = [&] {
            archivo.escribir(trozo);
            huella.agregar(trozo);
            escritos += static_cast<long long>(trozo.size());
            trozo.clear();
            fijar([&](EstadoActualizacion& e) { e.progreso = escritos; });
        };
        bool total_fijado = false;
        auto r = plataforma::http_recibir(
            p,
            [&](const char* d, std::size_t n) {
                while (n > 0) {
                    // Fills the piece up to its size and no further. With 262000 bytes held and
                    // 1000 arriving, 144 complete it, volcar empties it, and the other 856 begin
                    // the next.
                    std::size_t k = std::min(n, TROZO_DESCARGA - trozo.size());
                    trozo.append(d, k);
                    d += k;
                    n -= k;
                    if (trozo.size() == TROZO_DESCARGA) volcar();
                }
            },
            [&](std::uint64_t, std::uint64_t total) {
                // The total is set once, on the first report: the server's figure if it is above
                // 0, else the size from the offer.
                if (!total_fijado) {
                    total_fijado = true;
                    long long t = total > 0 ? static_cast<long long>(total) : tam;
                    fijar([&](EstadoActualizacion& e) { e.total = t; });
                }
                return true;
            });
        if (r.estado != 200)
            throw ErrorUsuario("El servidor respondió " + std::to_string(r.estado) +
                               " al descargar.");
        // The last piece is rarely full, so it is flushed here; without this the digest and the
        // file would lack the tail.
        if (!trozo.empty()) volcar();
        // Compared before colocar, so a file with a wrong digest never gets the final name.
        if (huella.terminar_hex() != esperada)
            throw ErrorUsuario(
                "El archivo llegó dañado (la huella no coincide). Vuelve a intentarlo.");
        archivo.colocar();
    } catch (const plataforma::ErrorHttp& e) {
        throw ErrorUsuario(std::string("No se pudo descargar la actualización: ") + e.what());
    } catch (const std::system_error& e) {
        throw ErrorUsuario(std::string("No se pudo guardar la actualización: ") + e.what());
    }
    return destino;
}

void act_trabajo() {
    Json a;
    fijar([&](EstadoActualizacion& e) {
        // Works on its own copy, so the download reads the offer without the lock. The copy must
        // come first, as `tam` is read from it below.
        a = e.info;
        e.estado = "descargando";
        e.progreso = 0;
        e.total = entero(campo(a, "tam")).value_or(0);
        e.error.clear();
    });
    try {
        fs::path archivo = act_descargar(a);
        std::string version = texto_de(a, "version");
        if (texto_de(a, "clase") == "parche") {
            fijar([](EstadoActualizacion& e) { e.estado = "instalando"; });
            act_instalar_parche(archivo, a);
            fijar([](EstadoActualizacion& e) { e.estado = "reiniciando"; });
            // act_reiniciar ends the process. If it throws instead, the patch stays installed and
            // the page gets the error with estado empty again.
            REINICIO_TRAS_PARCHE();
        } else {
            fijar([](EstadoActualizacion& e) { e.estado = "instalador"; });
            act_log("instalador " + version);
            if (!plataforma::abrir_instalador(archivo, PARAMETROS_INSTALADOR))
                throw ErrorUsuario("No se pudo abrir el instalador.");
            // The installer ends this process when it runs.
            dormir(90);
            // Being still alive after 90 s means the installer did not take over, so the state
            // goes back to idle with a hint to retry.
            fijar([](EstadoActualizacion& e) {
                e.estado.clear();
                e.error = MENSAJE_SIN_INSTALAR;
            });
        }
    } catch (const std::exception& e) {
        act_log(std::string("error: ") + e.what());
        fijar([&](EstadoActualizacion& s) {
            s.estado.clear();
            s.error = cortar(e.what(), 300);
        });
    }
}

// The idle test and the claim share one lock, so two requests at once start a single worker; the
// second returns without an error.
void act_iniciar() {
    {
        std::lock_guard g(ACT_LOCK);
        if (ACT.info.is_null()) throw ErrorUsuario("No hay actualización.");
        if (!ACT.estado.empty()) return;
        ACT.estado = "descargando";
    }
    lanzar_hilo("actualizacion", act_trabajo);
}

Json act_publico() {
    // One lock over all the fields, so the page never gets the progress of one moment with the
    // state of another.
    std::lock_guard g(ACT_LOCK);
    return Json{{"info", ACT.info},        {"estado", ACT.estado}, {"progreso", ACT.progreso},
                {"total", ACT.total},      {"error", ACT.error},   {"version", VERSION},
                {"revisado", ACT.revisado}};
}

void act_log(const std::string& m) {
    // Nothing may escape from here: act_trabajo logs from inside its own catch block, where
    // another exception would leave the thread function.
    try {
        std::error_code ec;
        fs::create_directories(act_dir(), ec);
        double t = ahora();
        Momento local{t +
                      static_cast<double>(plataforma::desfase_local(static_cast<std::int64_t>(t)))};
        std::ofstream f(act_dir() / "registro.txt", std::ios::binary | std::ios::app);
        f << local.formato("%Y-%m-%d %H:%M:%S") << ' ' << m << '\n';
    } catch (...) {
    }
}

}  // namespace ondivox
