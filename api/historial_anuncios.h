// Proof of play: the ad airings of the on-air history between two station dates, as CSV for a
// spreadsheet or the advertiser.
#pragma once

#include <string>

#include "api/respuesta.h"
#include "core/json.h"

namespace ondivox {

class Manejador;

// The CSV of the entries of `historial` (newest first, as stored) whose kind is an ad's and
// whose station date lies from `desde` to `hasta`, both included, oldest first: a header row,
// then one row per airing; UTF-8, fields quoted as RFC 4180 says, lines ended by CRLF.
std::string csv_anuncios(const Json& historial, const std::string& desde, const std::string& hasta);

struct RangoFechas {
    std::string desde, hasta;  // YYYY-MM-DD, desde not after hasta
};
// `desde` and `hasta` of a request's query (not percent-decoded yet); ErrorUsuario, in words
// the operator can act on, when one is missing, is no real date or comes in the wrong order.
RangoFechas fechas_de_consulta(const std::string& consulta);

// GET /api/historial/anuncios.csv?desde=YYYY-MM-DD&hasta=YYYY-MM-DD
Respuesta exportar_anuncios_csv(Manejador& m);

}  // namespace ondivox
