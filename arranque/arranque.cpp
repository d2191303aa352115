#include "arranque/arranque.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "announcer/hilo_auto.h"
#include "api/ajustes.h"
#include "api/servidor.h"
#include "api/vigilante.h"
#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/hilos.h"
#include "core/lectura.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "hora/anunciador.h"
#include "onair/eventos.h"
#include "onair/sonando.h"
#include "platform/cerrojo.h"
#include "platform/sistema.h"
#include "schedule/anuncios.h"
#include "sections/programacion.h"
#include "sections/saludos.h"
#include "service/servicio_local.h"
#include "service/voz.h"
#include "update/actualizaciones.h"
#include "update/parche.h"

namespace ondivox {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

// From the bind to the start of the loops.
constexpr double ESPERA_BUCLES = 0.3;

std::string url_de(int puerto) {
    return "http://127.0.0.1:" + std::to_string(puerto) + "/";
}

// GET /api/hola on loopback, the whole reply within `limite` seconds; "" on any failure.
std::string pedir_hola(int puerto, double limite) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    std::string peticion = "GET /api/hola HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
                           "\r\nConnection: close\r\n\r\n";
    std::string respuesta;
    bool completa = false;
    asio::ip::tcp::endpoint donde(asio::ip::make_address_v4("127.0.0.1"),
                                  static_cast<unsigned short>(puerto));
    s.async_connect(donde, [&](boost::system::error_code ec) {
        if (ec) return;
        asio::async_write(s, asio::buffer(peticion), [&](boost::system::error_code ec, size_t) {
            if (ec) return;
            // The server closes after its one reply.
            asio::async_read(
                s, asio::dynamic_buffer(respuesta, 64 * 1024),
                [&](boost::system::error_code ec, size_t) { completa = ec == asio::error::eof; });
        });
    });
    io.run_for(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(limite)));
    return completa ? respuesta : "";
}

}  // namespace

std::optional<int> ya_abierto() {
    auto bytes = plataforma::leer_archivo(APP_DIR / PUERTO_ARCH);
    if (!bytes) return std::nullopt;
    auto puerto = entero(Json(recortar(*bytes)));
    if (!puerto || *puerto <= 0 || *puerto > 65535) return std::nullopt;
    std::string respuesta = pedir_hola(static_cast<int>(*puerto), 1.5);
    auto fin_cabecera = respuesta.find("\r\n\r\n");
    if (fin_cabecera == std::string::npos) return std::nullopt;
    auto v = analizar_json(respuesta.substr(fin_cabecera + 4));
    if (v && campo(*v, "app") == "ondivox") return static_cast<int>(*puerto);
    return std::nullopt;
}

std::unique_ptr<Servidor> servidor_en_puerto_libre(int preferido) {
    // Bound once, by the server itself: no other program can take the port between a probe
    // and the bind.
    for (int p = preferido; p <= PUERTO_ULTIMO; ++p) {
        try {
            return std::make_unique<Servidor>(p);
        } catch (const boost::system::system_error&) {
        }
    }
    return nullptr;
}

std::vector<std::string> argumentos_ventana(const std::string& url) {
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
        if (pid)
            existe = *pid >= 0 && *pid <= 0x7FFFFFFF
                         ? plataforma::proceso_existe(static_cast<int>(*pid))
                         : false;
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

namespace {

// The data folder's engine, once this start holds the lock or has found that engine's port.
// Another start that holds the lock may still be on its way to the bind: it is asked again
// for a while, and the lock tried again in case it ended instead.
struct Instancia {
    std::unique_ptr<plataforma::CerrojoArchivo> cerrojo;  // this start is the engine
    std::optional<int> otro;                              // or an engine answers there
};

Instancia buscar_instancia() {
    auto ruta = APP_DIR / CERROJO_ARCH;
    double limite = ahora() + 10;
    for (;;) {
        Instancia r;
        r.cerrojo = plataforma::CerrojoArchivo::tomar(ruta);
        // With the lock, an engine that does not take it (an older version) still counts.
        r.otro = ya_abierto();
        if (r.cerrojo || r.otro || ahora() >= limite) return r;
        dormir(0.02);
    }
}

}  // namespace

int principal(const std::vector<std::string>& args) {
    bool segundo_plano = std::find(args.begin(), args.end(), "--segundo-plano") != args.end();
    _esperar_cierre(args);
    Instancia instancia = buscar_instancia();
    if (instancia.otro) {
        if (!segundo_plano) abrir_ventana(url_de(*instancia.otro));
        return 0;
    }
    if (!instancia.cerrojo) {
        std::fputs("Ondivox ya está en marcha con esta carpeta de datos, pero no responde\n",
                   stderr);
        return 1;
    }
    // From here on `instancia` holds the lock for as long as this engine serves.
    borrar_temporales();
    limpiar_audios(cfg());
    limpiar_eventos_al_arrancar();
    auto servidor = servidor_en_puerto_libre();
    if (!servidor) {
        std::fputs("No hay puertos libres\n", stderr);
        plataforma::salir_ya(1);
    }
    int puerto = servidor->puerto();
    escribir_atomico(APP_DIR / PUERTO_ARCH, std::to_string(puerto));
    // Saved time settings drop the announcement already made with the old ones.
    al_guardar_hora(vaciar_listo_hora);
    // The local voice service and the loops a moment after the server is up: on a PC with two
    // cores their first passes (settings, RadioBoss, the voice service) took the processor
    // from the first answer. Nothing they do is due within the first second.
    lanzar_hilo(
        "bucles",
        [] {
            lanzar_hilo("servicio_local", [] { asegurar_servicio_local(); });
            hilo_reloj();
            hilo_sonando();
            hilo_programador();
            hilo_auto();
            hilo_hora();
            hilo_saludos();
            hilo_programacion();
            vigilante();
            hilo_actualizaciones();
        },
        ESPERA_BUCLES);
    // A patch body that has served this long has proved good.
    lanzar_hilo("parche_ok", _parche_ok, 20);

    // The watchdog counts the page's silence from here; the page of a background start has
    // two minutes more to appear.
    ULTIMO_PING = ahora() + (segundo_plano ? 120 : 0);
    if (!segundo_plano)
        lanzar_hilo(
            "ventana", [puerto] { abrir_ventana(url_de(puerto)); }, 0.6);

    servidor->servir();
    return 0;
}

}  // namespace ondivox
