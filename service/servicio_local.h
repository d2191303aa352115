// The station's own voice service beside the engine: started at start-up when the service
// address is the local default and nothing answers there yet.
#pragma once

#include <filesystem>
#include <string>

namespace ondivox {

enum class ArranqueVoz {
    remoto,        // the address points elsewhere: nothing to start
    ya_responde,   // something already answers at the local address
    lanzado,       // ondivox-voz was started
    sin_programa,  // ondivox-voz is not beside the engine
    fallo,         // the system would not start it
};

// The program next to the engine body.
std::filesystem::path programa_voz();

// Whether an HTTP server answers at the local service address within `espera` seconds.
bool servicio_local_responde(double espera = 1.0);

// Starts ondivox-voz (detached, no console) for the data folder APP_DIR, watching this engine,
// unless the address is another or a service already answers. Never throws.
ArranqueVoz asegurar_servicio_local();

}  // namespace ondivox
