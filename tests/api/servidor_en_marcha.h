// A Servidor on a free loopback port with a data folder of its own, and a raw-socket client
// that sends exactly the bytes a test gives it.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/servidor.h"
#include "core/json.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox::pruebas {

class ServidorEnMarcha {
  public:
    ServidorEnMarcha();
    ~ServidorEnMarcha();
    int puerto() const { return servidor_.puerto(); }
    const AlmacenDePrueba& almacen() const { return almacen_; }

  private:
    AlmacenDePrueba almacen_;
    Servidor servidor_;
    std::thread hilo_;
};

struct RespuestaCruda {
    bool completa = false;  // false: no reply (or no end of it) within the time limit
    std::string linea;      // "HTTP/1.0 200 OK"
    int estado = 0;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::string cuerpo;
    std::string cabecera(const std::string& nombre) const;  // "" when absent
    std::vector<std::string> nombres() const;               // header names in order
};

// A reply with its body read as JSON (the text itself when it is no JSON).
struct Contestacion {
    int estado = 0;
    Json cuerpo;
};

// Sends `bytes` and reads until the server closes; gives up after `limite` (real time).
RespuestaCruda crudo(int puerto, const std::string& bytes,
                     std::chrono::milliseconds limite = std::chrono::seconds(10));

// A request as the page sends it: Host 127.0.0.1:{puerto}, X-App when `app`, the extra
// headers, and Content-Length when there is a body.
std::string peticion(int puerto, const std::string& metodo, const std::string& ruta,
                     bool app = true,
                     const std::vector<std::pair<std::string, std::string>>& extra = {},
                     const std::string& cuerpo = "");

}  // namespace ondivox::pruebas
