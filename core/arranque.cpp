/*
 * Starts the engine, or only opens a window on one that already answers. The path is in principal:
 * wait for a process named in the arguments, probe the port recorded in the data folder and, if
 * nobody answers, take a free port, record it and serve. APP_DIR must be set beforehand, because
 * the port file and the window's profile folder are built from it.
 */
#include "core/arranque.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "api/servidor.h"
#include "api/vigilante.h"
#include "core/almacen.h"
#include "core/hilos.h"
#include "core/lectura.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "core/texto.h"
#include "platform/http.h"
#include "platform/sistema.h"

namespace ondivox {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

std::string url_de(int puerto) { return "http://127.0.0.1:" + std::to_string(puerto) + "/"; }

// The acceptor closes on return, so the port is not reserved and the answer holds only for that
// moment.
bool puerto_enlazable(asio::io_context& io, int puerto) {
    asio::ip::tcp::acceptor a(io);
    boost::system::error_code ec;
    a.open(asio::ip::tcp::v4(), ec);
    if (ec) return false;
    a.set_option(asio::socket_base::reuse_address(plataforma::reusar_direccion_al_escuchar()), ec);
    a.bind({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(puerto)}, ec);
    return !ec;
}

}  // namespace

// The port file can outlive its engine, so its number counts only when that port answers with the
// expected app name; a failed request means nobody is there.
std::optional<int> ya_abierto() {
    auto bytes = plataforma::leer_archivo(APP_DIR / PUERTO_ARCH);
    if (!bytes) return std::nullopt;
    auto puerto = entero(Json(recortar(*bytes)));
    if (!puerto || *puerto <= 0 || *puerto > 65535) return std::nullopt;
    try {
        plataforma::PeticionHttp p;
        p.url = "http://127.0.0.1:" + std::to_string(*puerto) + "/api/hola";
        p.espera_conexion = 1.5;
        p.espera_respuesta = 1.5;
        auto r = plataforma::http_pedir(p);
        auto v = analizar_json(r.cuerpo);
        if (v && campo(*v, "app") == "ondivox") return static_cast<int>(*puerto);
    } catch (const plataforma::ErrorHttp&) {
    }
    return std::nullopt;
}

std::optional<int> primer_puerto_libre(int preferido) {
    asio::io_context io;
    for (int p = preferido; p <= PUERTO_ULTIMO; ++p)
        if (puerto_enlazable(io, p)) return p;
    return std::nullopt;
}

int puerto_libre(int preferido) {
    if (auto p = primer_puerto_libre(preferido)) return *p;
    std::fputs("No hay puertos libres\n", stderr);
    plataforma::salir_ya(1);
}

std::vector<std::string> argumentos_ventana(const std::string& url) {
    // With a profile folder of its own the browser runs as a separate instance, so these switches
    // apply even when the user's browser is already open.
    return {"--app=" + url,
            "--user-data-dir=" + texto_de_ruta(fs::absolute(APP_DIR / "ventana")),
            "--window-size=1400,900",
            "--no-first-run",
            "--no-default-browser-check",
            "--autoplay-policy=no-user-gesture-required",
            "--disable-features=Translate"};
}

void abrir_ventana(const std::string& url) {
    for (auto& candidato : plataforma::navegadores_candidatos()) {
        std::error_code ec;
        if (!fs::is_regular_file(candidato, ec)) continue;
        plataforma::lanzar({candidato, argumentos_ventana(url), std::nullopt, false});
        return;
    }
    plataforma::abrir_con_escritorio(url);
}

void _esperar_cierre(const std::vector<std::string>& args) {
    static const std::string prefijo = "--esperar=";
    for (auto& a : args) {
        if (a.rfind(prefijo, 0) != 0) continue;
        auto pid = entero(Json(a.substr(prefijo.size())));
        std::optional<bool> existe;
        if (pid) existe = *pid >= 0 && *pid <= 0x7FFFFFFF ? plataforma::proceso_existe(static_cast<int>(*pid)) : false;
        // Tests for an answer, not for a true one. The loop polls up to 60 times, 0.5 s apart, so
        // about 30 s; with no number or no answer, a fixed 3 s sleep stands in.
        if (existe) {
            for (int i = 0; i < 60; ++i) {
                if (!plataforma::proceso_existe(static_cast<int>(*pid)).value_or(false)) break;
                dormir(0.5);
            }
        } else {
            dormir(3);
        }
        dormir(0.5);
    }
}

int principal(const std::vector<std::string>& args) {
    bool segundo_plano = std::find(args.begin(), args.end(), "--segundo-plano") != args.end();
    // Must come before the probe: an engine still closing could answer it, and this start would
    // then end without serving.
    _esperar_cierre(args);
    if (auto p = ya_abierto()) {
        if (!segundo_plano) abrir_ventana(url_de(*p));
        return 0;
    }
    // Only after the probe, since a running engine's half-written files have names of the same
    // form.
    borrar_temporales();

    int puerto = puerto_libre();
    escribir_atomico(APP_DIR / PUERTO_ARCH, std::to_string(puerto));
    Servidor servidor(puerto);
    hilo_reloj();

    // A ping dated 120 s ahead keeps the time elapsed since the last one negative until then.
    if (segundo_plano)
        ULTIMO_PING = ahora() + 120;
    else
        lanzar_hilo("ventana", [puerto] { abrir_ventana(url_de(puerto)); }, 0.6);

    servidor.servir();
    return 0;
}

}  // namespace ondivox
