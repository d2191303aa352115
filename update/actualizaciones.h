// The self-updater: asks the maker's update endpoint for a patch or an installer, shows the
// offer and the progress to the page, downloads the chosen file with its digest checked on
// the way, and installs the patch or starts the installer.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/hilos.h"
#include "core/json.h"

namespace ondivox {

// The updater's state. Every access holds ACT_LOCK, never during a request, a download or a
// wait.
struct EstadoActualizacion {
    Json info;               // the chosen offer, or null
    std::string estado;      // "", "descargando", "instalando", "reiniciando" or "instalador"
    long long progreso = 0;  // bytes downloaded so far
    long long total = 0;     // expected size, 0 while unknown
    std::string error;       // the last failure for the page, "" for none
    double revisado = 0;     // when the last check was made; 0 before the first
};
extern EstadoActualizacion ACT;
extern std::mutex ACT_LOCK;

// "actualizacion" in the data folder: the downloads and registro.txt.
std::filesystem::path act_dir();

// Whether a download address is https on one of the update domains or a sub-domain of one,
// with nothing between the host and its "/" (no port, no credentials).
bool origen_permitido(const std::string& url, const std::vector<std::string>& dominios);
// The offer that an endpoint reply's text gives: a copy of the chosen patch or installer with
// `clase`, `ultima`, `obligatoria`, `notas` and `tengo` added; null for none.
Json _elegir_oferta(std::string_view cuerpo);

// One question to the endpoint: the chosen offer or null; never throws.
Json act_consultar();
// A check that updates ACT (`info` only while idle); returns the offer or null.
Json act_revisar();
// Removes an installed patch that is not newer than this engine (unless it runs it), then
// checks 8 s after start and every 21600 s.
Bucle hilo_actualizaciones();

// The verified download of offer `a` in the update folder; throws ErrorUsuario.
std::filesystem::path act_descargar(const Json& a);
// Downloads and installs the offer in ACT.info (the worker of a started update).
void act_trabajo();
// POST /api/actualizar "iniciar": starts the worker when there is an offer and nothing runs.
void act_iniciar();
// What the page sees.
Json act_publico();
// One line of registro.txt; failures are ignored.
void act_log(const std::string& m);

// The restart that follows an installed patch: act_reiniciar, replaced by tests.
extern std::function<void()> REINICIO_TRAS_PARCHE;

// The installer's parameters, exactly.
inline const std::vector<std::string> PARAMETROS_INSTALADOR = {"/SILENT", "/SUPPRESSMSGBOXES",
                                                               "/NORESTART", "/ACTUALIZAR"};

}  // namespace ondivox
