// Crash consistency of the data folder: the real program and a second writer of the store are
// killed at random moments while clients upload effects and ads, delete effects and change the
// settings. After every kill each JSON file parses, no acknowledged write is lost, no record
// names a missing file, and the next start leaves no temporary file behind.
//
// ONDIVOX_CHOQUES_VUELTAS (default 200; 40 under sanitizers, where a round costs several times
// the CPU, and 8 on Windows) and ONDIVOX_CHOQUES_SEGUNDOS (default 50; 0 for no limit) set the
// length of a run; the figures are printed at the end.
// The program uses the engine's fixed ports, so it takes turns with the start-up tests.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "arranque/arranque.h"
#include "core/almacen.h"
#include "core/json.h"
#include "core/lectura.h"
#include "core/rutas.h"
#include "core/url.h"
#include "platform/http.h"
#include "platform/sistema.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/sanitizadores.h"

namespace ondivox {
namespace {

namespace fs = std::filesystem;
using pruebas::esperar_que;
using pruebas::leer;

constexpr bool kWindows = ONDIVOX_PRUEBAS_EN_WINDOWS;

long long numero_de_entorno(const char* nombre, long long defecto) {
    auto v = plataforma::variable(nombre);
    if (!v || v->empty()) return defecto;
    return entero(Json(*v)).value_or(defecto);
}

std::optional<plataforma::RespuestaHttp> pedir(int puerto, const std::string& metodo,
                                               const std::string& ruta,
                                               plataforma::Cabeceras cabeceras = {},
                                               std::string cuerpo = "") {
    plataforma::PeticionHttp p;
    p.metodo = metodo;
    p.url = "http://127.0.0.1:" + std::to_string(puerto) + ruta;
    p.cabeceras = std::move(cabeceras);
    p.cabeceras.emplace_back("X-App", "ondivox");
    p.cuerpo = std::move(cuerpo);
    p.espera_conexion = 2;
    p.espera_respuesta = 5;
    try {
        return plataforma::http_pedir(p);
    } catch (const plataforma::ErrorHttp&) {
        return std::nullopt;  // refused or cut by the kill
    }
}

// What the clients were told, across all rounds.
struct Modelo {
    enum class Estado { presente, borrando, borrado };
    std::mutex m;
    std::map<std::string, Estado> efectos;  // by id
    std::map<std::string, std::string> archivo_de;
    std::vector<std::string> anuncios;  // files of acknowledged ad uploads
    std::vector<std::string> fallos;
};

struct Cifras {
    long long vueltas = 0, muertes = 0, archivos = 0, subidas = 0, borrados = 0, ajustes = 0;
};

class Choques : public ::testing::Test {
  protected:
    void SetUp() override {
        appdata_ = tmp_.ruta() / "appdata";
        fs::create_directories(appdata_);
        for (auto& e : plataforma::entorno())
            if (e.rfind("APPDATA=", 0) != 0 && e.rfind("HOME=", 0) != 0 &&
                e.rfind("ONDIVOX_SERVICIO_URL=", 0) != 0)
                entorno_.push_back(e);
        entorno_.push_back("APPDATA=" + texto_de_ruta(appdata_));
        entorno_.push_back("HOME=" + texto_de_ruta(tmp_.ruta()));
        // The engine asks the voice service from its start: nobody on loopback, never the
        // real one.
        entorno_.push_back("ONDIVOX_SERVICIO_URL=http://127.0.0.1:9");
        // The settings the second writer must never lose.
        preparar_carpeta_datos(datos());
        guardar_json("config", Json{{"emisora", "Radio Ñandú"}, {"tema", "light"}});
    }

    fs::path datos() const { return appdata_ / "Ondivox"; }

    int lanzar(const fs::path& programa, std::vector<std::string> args, const fs::path& salida) {
        auto pid = plataforma::lanzar_hijo({programa, std::move(args), entorno_, false}, salida);
        EXPECT_TRUE(pid.has_value()) << texto_de_ruta(programa);
        return pid.value_or(-1);
    }

    std::optional<int> puerto_en_marcha() {
        std::optional<int> puerto;
        esperar_que(
            [&] {
                auto p = entero(Json(leer(datos() / PUERTO_ARCH)));
                if (!p) return false;
                auto r = pedir(static_cast<int>(*p), "GET", "/api/hola");
                if (!r || r->estado != 200) return false;
                puerto = static_cast<int>(*p);
                return true;
            },
            std::chrono::seconds(20));
        return puerto;
    }

    void fallo(const std::string& texto) {
        std::lock_guard l(fallos_m_);
        if (modelo_.fallos.size() < 20) modelo_.fallos.push_back(texto);
    }

    // The clients of one round, until `fin`.
    // `t1`, `t2`: the sizes of the first effect and the first ad, in bytes.
    void clientes(int puerto, std::atomic<bool>& fin, int t1, int t2) {
        std::vector<std::thread> hilos;
        auto cuerpo = [](int n) { return std::string(static_cast<size_t>(n), 'a' + n % 26); };
        hilos.emplace_back([&, t1] {
            for (int i = 0; !fin; ++i) {
                auto r =
                    pedir(puerto, "POST", "/api/subir/efecto",
                          {{"X-Nombre", codificar_url("golpe ñ " + std::to_string(i) + ".wav")}},
                          cuerpo(t1 + i));
                if (!r) continue;
                auto v = analizar_json(r->cuerpo);
                if (r->estado != 200 || !v) {
                    fallo("subida de efecto: " + std::to_string(r->estado) + " " + r->cuerpo);
                    continue;
                }
                std::lock_guard l(modelo_.m);
                modelo_.efectos[texto_de(*v, "id")] = Modelo::Estado::presente;
                modelo_.archivo_de[texto_de(*v, "id")] = texto_de(*v, "archivo");
                ++cifras_.subidas;
            }
        });
        hilos.emplace_back([&, t2] {
            for (int i = 0; !fin; ++i) {
                auto r = pedir(puerto, "POST", "/api/subir/anuncio", {{"X-Nombre", "cuña.mp3"}},
                               cuerpo(t2 + i));
                if (!r) continue;
                auto v = analizar_json(r->cuerpo);
                if (r->estado != 200 || !v) {
                    fallo("subida de anuncio: " + std::to_string(r->estado) + " " + r->cuerpo);
                    continue;
                }
                std::lock_guard l(modelo_.m);
                modelo_.anuncios.push_back(texto_de(*v, "archivo"));
                ++cifras_.subidas;
            }
        });
        hilos.emplace_back([&] {
            while (!fin) {
                std::string id;
                {
                    std::lock_guard l(modelo_.m);
                    for (auto& [k, e] : modelo_.efectos)
                        if (e == Modelo::Estado::presente) {
                            id = k;
                            e = Modelo::Estado::borrando;
                            break;
                        }
                }
                if (id.empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                auto r = pedir(puerto, "DELETE", "/api/efectos/" + id);
                if (!r) continue;  // stays "borrando": either outcome is allowed
                if (r->estado != 200) {
                    fallo("borrado: " + std::to_string(r->estado) + " " + r->cuerpo);
                    continue;
                }
                std::lock_guard l(modelo_.m);
                modelo_.efectos[id] = Modelo::Estado::borrado;
                ++cifras_.borrados;
            }
        });
        for (auto& h : hilos) h.join();
    }

    std::optional<Json> json_entero(const std::string& nombre) {
        fs::path ruta = datos() / ruta_de_texto(nombre);
        if (!fs::exists(ruta)) return std::nullopt;
        ++cifras_.archivos;
        auto v = analizar_json(leer(ruta));
        if (!v) fallo(nombre + " no es JSON entero: " + leer(ruta).substr(0, 200));
        return v;
    }

    // After a kill: what the files say against what the clients were told.
    void comprobar(const std::vector<std::string>& escritor) {
        // The second writer goes on from what the file held; its first write may not be
        // acknowledged in a round.
        long long cfg_ack = vuelta_, log_ack = 0;
        for (auto& linea : escritor) {
            if (linea.rfind("cfg ", 0) == 0) cfg_ack = std::stoll(linea.substr(4));
            if (linea.rfind("log ", 0) == 0) log_ack = std::stoll(linea.substr(4));
            if (linea.rfind("fallo", 0) == 0) fallo("escritor: " + linea);
        }
        cifras_.ajustes += static_cast<long long>(escritor.size());
        for (const char* n : {"anuncios.json", "personas.json"}) json_entero(n);

        auto config = json_entero("config.json");
        long long vuelta = config ? config->value("prueba_vuelta", 0LL) : -1;
        if (vuelta < cfg_ack || vuelta > cfg_ack + 1)
            fallo("config.json: vuelta " + std::to_string(vuelta) + ", confirmada " +
                  std::to_string(cfg_ack));
        vuelta_ = vuelta;
        if (config && ((*config)["emisora"] != "Radio Ñandú" || (*config)["tema"] != "light"))
            fallo("config.json perdió sus ajustes: " + texto_json(*config));

        if (auto h = json_entero("historial.json"); log_ack > 0) {
            std::string texto = h && h->is_array() && !h->empty() ? texto_de((*h)[0], "texto") : "";
            long long ultima = texto.rfind("vuelta ", 0) == 0 ? std::stoll(texto.substr(7)) : -1;
            if (ultima < log_ack || ultima > vuelta)
                fallo("historial.json: " + texto + ", confirmada " + std::to_string(log_ack));
        }

        auto efectos = json_entero("efectos.json").value_or(Json::array());
        std::lock_guard l(modelo_.m);
        std::set<std::string> en_lista;
        for (auto& r : efectos) {
            std::string id = texto_de(r, "id");
            en_lista.insert(id);
            ++cifras_.archivos;
            if (!fs::exists(ruta_de_texto(texto_de(r, "archivo"))))
                fallo("el efecto " + id + " nombra un archivo que no existe");
            auto it = modelo_.efectos.find(id);
            if (it == modelo_.efectos.end()) {
                // Saved, but the reply never came: it stays from now on.
                modelo_.efectos[id] = Modelo::Estado::presente;
                modelo_.archivo_de[id] = texto_de(r, "archivo");
            } else if (it->second == Modelo::Estado::borrado) {
                fallo("el efecto " + id + " volvió tras su borrado confirmado");
            } else {
                it->second = Modelo::Estado::presente;
            }
        }
        for (auto& [id, e] : modelo_.efectos) {
            if (en_lista.count(id)) continue;
            if (e == Modelo::Estado::presente) fallo("se perdió el efecto confirmado " + id);
            e = Modelo::Estado::borrado;
        }
        for (auto& a : modelo_.anuncios) {
            ++cifras_.archivos;
            if (!fs::exists(ruta_de_texto(a))) fallo("se perdió el anuncio confirmado " + a);
        }
    }

    // The temporary files left in the data folder and its media folders.
    std::vector<std::string> temporales() {
        std::vector<std::string> r;
        for (fs::path c :
             {datos(), datos() / "audios", datos() / "anuncios", datos() / "efectos"}) {
            std::error_code ec;
            for (fs::directory_iterator it(c, ec), fin; !ec && it != fin; it.increment(ec))
                if (it->path().extension() == ".tmp") r.push_back(texto_de_ruta(it->path()));
        }
        return r;
    }

    pruebas::CarpetaTemporal tmp_;
    fs::path appdata_;
    std::vector<std::string> entorno_;
    Modelo modelo_;
    std::mutex fallos_m_;  // guards modelo_.fallos; taken inside modelo_.m
    Cifras cifras_;
    long long vuelta_ = 0;  // the settings' counter after the last round
};

TEST_F(Choques, matar_el_motor_nunca_pierde_lo_confirmado) {
    const long long por_defecto = kWindows ? 8 : pruebas::BAJO_SANITIZADORES ? 40 : 200;
    const long long vueltas = numero_de_entorno("ONDIVOX_CHOQUES_VUELTAS", por_defecto);
    const long long segundos = numero_de_entorno("ONDIVOX_CHOQUES_SEGUNDOS", 50);
    const fs::path escritor = ruta_de_texto(ONDIVOX_ESCRITOR);
    std::mt19937 azar(
        static_cast<unsigned>(numero_de_entorno("ONDIVOX_CHOQUES_SEMILLA", 20261221)));
    std::uniform_int_distribution<int> momento(0, 150);  // ms of work before the kill
    auto inicio = std::chrono::steady_clock::now();
    long long temporales_tras_matar = 0;

    for (long long v = 0; v < vueltas; ++v) {
        if (segundos > 0 &&
            std::chrono::steady_clock::now() - inicio > std::chrono::seconds(segundos))
            break;
        fs::path salida_motor = tmp_.ruta() / "motor.txt";
        fs::path salida_escritor = tmp_.ruta() / ("escritor" + std::to_string(v) + ".txt");
        int motor = lanzar(pruebas::ruta_programa(), {"--segundo-plano"}, salida_motor);
        auto puerto = puerto_en_marcha();
        ASSERT_TRUE(puerto) << "vuelta " << v << ": " << leer(salida_motor);
        // The start has removed what the previous kill left half-written.
        for (auto& t : temporales()) fallo("temporal sin borrar al arrancar: " + t);

        int otro = lanzar(escritor, {texto_de_ruta(datos())}, salida_escritor);
        // Killed only once it writes: a process killed while it starts writes nothing, and
        // under Wine may be left holding the test's output.
        EXPECT_TRUE(esperar_que([&] {
            return leer(salida_escritor).find('\n') != std::string::npos;
        })) << leer(salida_escritor);
        std::atomic<bool> fin{false};
        std::uniform_int_distribution<int> tam(1, 32 * 1024);
        const int t1 = tam(azar), t2 = tam(azar);
        std::thread trabajo([&] { clientes(*puerto, fin, t1, t2); });
        int espera_motor = momento(azar), espera_otro = momento(azar);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(espera_motor, espera_otro)));
        plataforma::terminar_hijo(espera_motor <= espera_otro ? motor : otro);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::abs(espera_motor - espera_otro)));
        plataforma::terminar_hijo(espera_motor <= espera_otro ? otro : motor);
        fin = true;
        trabajo.join();
        cifras_.muertes += 2;
        ++cifras_.vueltas;
        temporales_tras_matar += static_cast<long long>(temporales().size());

        std::vector<std::string> lineas;
        std::istringstream ss(leer(salida_escritor));
        for (std::string l; std::getline(ss, l);) lineas.push_back(l);
        comprobar(lineas);
        std::error_code ec;
        fs::remove(salida_escritor, ec);
        if (!modelo_.fallos.empty()) break;
    }

    // One more start cleans up after the last kill.
    int motor = lanzar(pruebas::ruta_programa(), {"--segundo-plano"}, tmp_.ruta() / "motor.txt");
    EXPECT_TRUE(puerto_en_marcha());
    for (auto& t : temporales()) fallo("temporal sin borrar al arrancar: " + t);
    plataforma::terminar_hijo(motor);

    auto duracion = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio);
    std::printf(
        "Choques: %lld vueltas, %lld procesos matados, %lld archivos comprobados, %lld subidas y "
        "%lld borrados confirmados, %lld escrituras del segundo escritor, %lld temporales "
        "dejados por las muertes y borrados al arrancar, %.1f s\n",
        cifras_.vueltas, cifras_.muertes, cifras_.archivos, cifras_.subidas, cifras_.borrados,
        cifras_.ajustes, temporales_tras_matar, duracion.count());
    EXPECT_GE(cifras_.vueltas, std::min<long long>(vueltas, kWindows ? 3 : 50));
    std::ostringstream lista;
    for (auto& f : modelo_.fallos) lista << "\n" << f;
    EXPECT_TRUE(modelo_.fallos.empty()) << lista.str();
}

}  // namespace
}  // namespace ondivox
