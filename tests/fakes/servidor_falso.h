// An HTTP peer in the test process, on 127.0.0.1 and a free port, for every outside service
// the engine talks to. It records each request and answers what the test says, and can
// misbehave the way real peers do: answer late, never answer, hang up, or stop listening.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace ondivox::pruebas {

struct PeticionRecibida {
    std::string metodo;
    std::string ruta;                                            // the path, without the query
    std::string consulta;                                        // what follows "?", without it
    std::vector<std::pair<std::string, std::string>> cabeceras;  // as sent, in order
    std::string cuerpo;

    // A header by name in any case; "" when absent.
    std::string cabecera(std::string_view nombre) const;
    // A query parameter, percent-decoded; "" when absent.
    std::string parametro(std::string_view nombre) const;
};

struct RespuestaFalsa {
    enum class Conducta {
        responder,
        callar,           // read the request and never answer (until the fake ends)
        cortar,           // read the request and hang up without a word
        callar_a_medias,  // send the headers and the first `hasta` bytes, then fall silent
    };
    int estado = 200;
    // Content-Length is added, unless "Transfer-Encoding: chunked" is among them.
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::string cuerpo;
    double demora = 0;  // seconds of REAL time before answering, for client time-outs
    double goteo = 0;   // seconds of REAL time between the body's bytes; 0: all at once
    size_t hasta = 0;   // for callar_a_medias
    Conducta conducta = Conducta::responder;

    static RespuestaFalsa json(const Json& valor, int estado = 200);
    static RespuestaFalsa texto(std::string cuerpo, int estado = 200,
                                std::string tipo = "text/plain; charset=utf-8");
    static RespuestaFalsa callar();
    static RespuestaFalsa cortar();
    RespuestaFalsa con_demora(double segundos) const;
    RespuestaFalsa con_goteo(double segundos) const;
    RespuestaFalsa callar_tras(size_t bytes) const;
};

class ServidorFalso {
  public:
    using Respondedor = std::function<RespuestaFalsa(const PeticionRecibida&)>;

    ServidorFalso();
    ~ServidorFalso();
    ServidorFalso(const ServidorFalso&) = delete;
    ServidorFalso& operator=(const ServidorFalso&) = delete;

    int puerto() const;
    // "http://127.0.0.1:{puerto}", without a final slash.
    std::string url() const;

    // The answer to one method and exact path (query ignored).
    void en(const std::string& metodo, const std::string& ruta, Respondedor r);
    void en(const std::string& metodo, const std::string& ruta, RespuestaFalsa fija);
    // The answer to everything else; without one, 404.
    void por_defecto(Respondedor r);

    std::vector<PeticionRecibida> peticiones() const;
    size_t cuantas() const;
    // Waits in real time until at least `n` requests have arrived.
    bool esperar_peticiones(size_t n,
                            std::chrono::milliseconds limite = std::chrono::seconds(10)) const;

    // Stops listening: new connections are refused until reanudar(), on the same port.
    void rechazar();
    void reanudar();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ondivox::pruebas
