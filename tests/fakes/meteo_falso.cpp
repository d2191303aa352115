/*
 * Answers geocoding and forecast requests from three fields that a test can change between
 * requests: the known city, the ready forecast document and an error reason. The constructor fills
 * in a default forecast and registers both routes, whose handlers read the fields on each request,
 * so a change applies from the next one.
 */
#include "tests/fakes/meteo_falso.h"

namespace ondivox::pruebas {

MeteoFalso::MeteoFalso() {
    // Gives the forecast route a valid document even if the test sets no weather.
    tiempo(18.0, 2, 21.4, 9.6, 20);
    servidor_.en("GET", "/v1/search", [this](const PeticionRecibida& p) {
        Json r = Json{{"generationtime_ms", 0.6}};
        // The name must match exactly, case included. Otherwise the reply has no "results" key at
        // all, rather than an empty list.
        if (!ciudad_.empty() && p.parametro("name") == ciudad_)
            r["results"] = Json::array({Json{{"id", 3652462},
                                             {"name", ciudad_},
                                             {"latitude", -0.22985},
                                             {"longitude", -78.52495},
                                             {"country_code", "EC"},
                                             {"country", "Ecuador"},
                                             {"timezone", "America/Guayaquil"}}});
        return RespuestaFalsa::json(r);
    });
    servidor_.en("GET", "/v1/forecast", [this](const PeticionRecibida& p) {
        // Checked before the coordinates, so a set reason wins over the missing-parameter error.
        // An empty reason restores normal forecasts.
        if (!fallo_.empty())
            return RespuestaFalsa::json(Json{{"error", true}, {"reason", fallo_}}, 400);
        if (p.parametro("latitude").empty() || p.parametro("longitude").empty())
            return RespuestaFalsa::json(
                Json{{"error", true}, {"reason", "Parameter 'latitude' is missing"}}, 400);
        return RespuestaFalsa::json(pronostico_);
    });
}

// Rebuilds the whole document. `codigo` serves both as the current code and as the day's, and the
// daily values are one-element arrays because the document covers a single day.
void MeteoFalso::tiempo(double actual, long long codigo, double maxima, double minima,
                        double lluvia) {
    pronostico_ =
        Json{{"latitude", -0.25},
             {"longitude", -78.5},
             {"timezone", "America/Guayaquil"},
             {"current_units",
              {{"temperature_2m", "°C"}, {"weather_code", "wmo code"}, {"wind_speed_10m", "km/h"}}},
             {"current",
              {{"time", "2026-12-21T08:00"},
               {"temperature_2m", actual},
               {"weather_code", codigo},
               {"wind_speed_10m", 7.2},
               {"relative_humidity_2m", 70}}},
             {"daily",
              {{"time", Json::array({"2026-12-21"})},
               {"weather_code", Json::array({codigo})},
               {"temperature_2m_max", Json::array({maxima})},
               {"temperature_2m_min", Json::array({minima})},
               {"precipitation_probability_max", Json::array({lluvia})}}}};
}

void MeteoFalso::ciudad(std::string nombre) {
    ciudad_ = std::move(nombre);
}

void MeteoFalso::fallar(std::string motivo) {
    fallo_ = std::move(motivo);
}

}  // namespace ondivox::pruebas
