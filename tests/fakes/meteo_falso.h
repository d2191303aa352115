// Open-Meteo in the test process: geocoding (/v1/search) and forecast (/v1/forecast) on one
// loopback server, answering as the real ones do, including "no results" and their 400 errors.
#pragma once

#include <string>

#include "core/json.h"
#include "tests/fakes/servidor_falso.h"

namespace ondivox::pruebas {

class MeteoFalso {
  public:
    MeteoFalso();
    std::string url() const { return servidor_.url(); }
    ServidorFalso& servidor() { return servidor_; }

    // The weather of every forecast from now on.
    void tiempo(double actual, long long codigo, double maxima, double minima, double lluvia);
    // The city the geocoder finds (any other name finds nothing); "" finds nothing at all.
    void ciudad(std::string nombre);
    // The forecast answers 400 {"error": true, "reason": motivo}.
    void fallar(std::string motivo);

  private:
    Json pronostico_;
    std::string ciudad_ = "Quito";
    std::string fallo_;
    ServidorFalso servidor_;
};

}  // namespace ondivox::pruebas
