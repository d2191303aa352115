// The common part of the public services' fakes (MusicBrainz, Wikipedia, Deezer): a loopback
// server that the engine's base-URL variable points at while it lives, and replies queued per
// route that go before the fake's own answer (one failure, then the normal service).
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "tests/fakes/servidor_falso.h"

namespace ondivox::pruebas {

class ParPublico {
  public:
    // `variable`: the engine's base-URL variable of this service.
    explicit ParPublico(std::string variable);
    ~ParPublico();
    ParPublico(const ParPublico&) = delete;
    ParPublico& operator=(const ParPublico&) = delete;

    std::string url() const { return servidor_.url(); }
    ServidorFalso& servidor() { return servidor_; }
    std::vector<PeticionRecibida> peticiones() const { return servidor_.peticiones(); }
    size_t cuantas() const { return servidor_.cuantas(); }

    // A reply used once, in order, before the fake's own answers on `ruta`.
    void encolar(const std::string& ruta, RespuestaFalsa una_vez);
    // Until quitar_fija(), every request to `ruta` gets this reply.
    void fija(const std::string& ruta, RespuestaFalsa r);
    void quitar_fija(const std::string& ruta);

    // The body that is not JSON that a broken proxy or a half-deployed service sends.
    static RespuestaFalsa json_roto();

  protected:
    // The reply queued or fixed for `ruta`, if any.
    std::optional<RespuestaFalsa> guion(const std::string& ruta);

  private:
    std::string variable_;
    std::optional<std::string> anterior_;
    std::mutex m_;  // guards colas_ and fijas_
    std::map<std::string, std::deque<RespuestaFalsa>> colas_;
    std::map<std::string, RespuestaFalsa> fijas_;
    ServidorFalso servidor_;  // last: its threads stop before the rest goes
};

}  // namespace ondivox::pruebas
