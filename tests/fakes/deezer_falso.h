// Deezer's public search in the test process (GET /search?q=...&limit=N), in the real reply's
// JSON shape. A search lists the tracks whose artist or title, reduced to letters and digits,
// occurs in the query reduced the same way; over its quota it answers, as Deezer does, status
// 200 with an error object. While it lives, ONDIVOX_DEEZER_URL points at it.
#pragma once

#include <string>

#include "tests/fakes/par_publico.h"

namespace ondivox::pruebas {

class DeezerFalso : public ParPublico {
  public:
    static constexpr const char* RUTA = "/search";

    DeezerFalso();
    void agregar(const std::string& artista, const std::string& titulo);
    static RespuestaFalsa cuota_agotada();

  private:
    RespuestaFalsa buscar(const PeticionRecibida& p);
    mutable std::mutex m_;  // guards pistas_
    std::vector<std::pair<std::string, std::string>> pistas_;
};

}  // namespace ondivox::pruebas
