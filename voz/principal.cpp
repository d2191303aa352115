// ondivox-voz: the station's own voice service on loopback. Arguments (all optional):
// --datos=CARPETA (the data folder; its folder "voz" holds the service's files) and
// --puerto=N (in place of the setting) and --vigilar=PID (the engine that started it: the
// service ends once neither that engine nor another one of the data folder answers).
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "api/rutas.h"
#include "api/servidor.h"
#include "core/almacen.h"
#include "core/hilos.h"
#include "core/lectura.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "platform/http.h"
#include "platform/sistema.h"
#include "voz/ajustes.h"
#include "voz/habla.h"
#include "voz/oyentes.h"
#include "voz/servicio.h"

namespace {

constexpr double ESPERA_PUERTO = 5;

std::optional<std::string> argumento(const std::vector<std::string>& args,
                                     const std::string& clave) {
    for (auto& a : args)
        if (a.rfind(clave + "=", 0) == 0) return a.substr(clave.size() + 1);
    return std::nullopt;
}

// Whether an engine of the data folder answers on the port it wrote down.
bool motor_responde(const std::filesystem::path& datos) {
    auto puerto = ondivox::plataforma::leer_archivo(datos / "puerto.txt");
    if (!puerto || puerto->empty() || puerto->size() > 5) return false;
    ondivox::plataforma::PeticionHttp p;
    p.url = "http://127.0.0.1:" + *puerto + "/api/hola";
    p.espera_conexion = 2;
    p.espera_respuesta = 3;
    try {
        auto r = ondivox::plataforma::http_pedir(p);
        auto v = ondivox::analizar_json(r.cuerpo);
        return r.estado == 200 && v && ondivox::texto_de(*v, "app") == "ondivox";
    } catch (const std::exception&) {
        return false;
    }
}

// Whether anything answers HTTP on the port.
bool alguien_responde(int puerto) {
    ondivox::plataforma::PeticionHttp p;
    p.url = "http://127.0.0.1:" + std::to_string(puerto) + "/api/hola";
    p.espera_conexion = 1;
    p.espera_respuesta = 1;
    try {
        ondivox::plataforma::http_pedir(p);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The engine that started the service may restart (a patch) and another one take its place:
// the service stays while any engine of the data folder answers.
void vigilar(int pid, std::filesystem::path datos) {
    ondivox::lanzar_hilo("vigilar", [pid, datos] {
        int sin_motor = 0;
        for (;;) {
            ondivox::dormir(5);
            if (ondivox::plataforma::proceso_existe(pid).value_or(true) || motor_responde(datos)) {
                sin_motor = 0;
                continue;
            }
            // Two looks in a row, so that a restart between them is not taken for an end.
            if (++sin_motor >= 2) ondivox::plataforma::salir_ya(0);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ondivox;
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        auto dada = argumento(args, "--datos");
        std::filesystem::path datos = dada ? ruta_de_texto(*dada) : carpeta_datos_por_defecto();
        voz::preparar_carpeta_voz(datos);
        voz::asegurar_ajustes();
        Json a = voz::ajustes();
        int puerto = static_cast<int>(entero(a["puerto"]).value_or(voz::PUERTO_VOZ));
        if (auto p = argumento(args, "--puerto")) puerto = std::stoi(*p);

        TablaRutas tabla;
        voz::rutas_de_voz(tabla);
        // One service per port: a second start finds the first one there and leaves. A port
        // held with nobody answering is a service on its way out: it is tried again a while.
        std::optional<Servidor> servidor;
        const double desde = ahora();
        while (!servidor) {
            try {
                servidor.emplace(puerto, tabla);
            } catch (const std::exception&) {
                if (ahora() - desde > ESPERA_PUERTO || alguien_responde(puerto)) {
                    std::fprintf(stderr, "ondivox-voz: el puerto %d ya está en uso\n", puerto);
                    return 3;
                }
                dormir(0.2);
            }
        }
        if (auto v = argumento(args, "--vigilar")) vigilar(std::stoi(*v), datos);
        voz::frecuencia_habla();  // espeak-ng loads its data now, not at the first request
        std::unique_ptr<voz::PaginaOyentes> oyentes;
        try {
            oyentes = voz::abrir_pagina_oyentes(a);
        } catch (const std::exception& e) {
            // The voice goes on without the page; the station sees why in the log.
            std::fprintf(stderr, "ondivox-voz: la página de oyentes no se abrió en %s:%s: %s\n",
                         texto_de(a, "oyentes_direccion").c_str(),
                         texto(a["oyentes_puerto"]).c_str(), e.what());
        }
        std::fprintf(stderr, "ondivox-voz en http://127.0.0.1:%d\n", servidor->puerto());
        servidor->servir();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ondivox-voz: %s\n", e.what());
        return 1;
    }
}
