// MusicBrainz's artist search in the test process (GET /ws/2/artist/?query=artist:"..."
// &fmt=json&limit=N), answering in the service's JSON shape. Artists are given as MusicBrainz
// writes them (name, type, area, life-span, aliases, tags); each search scores them against the
// quoted name: 100 for the same name, 95 for the same name without accents or case or for an
// alias, 60 for a name that only contains it or is contained in it; others are not listed. A
// `score` in the given record wins.
//
// Like the real service, it answers 503 with its rate-limit message to a request that comes
// less than a second (engine clock) after the one before. While it lives,
// ONDIVOX_MUSICBRAINZ_URL points at it.
#pragma once

#include <vector>

#include "core/json.h"
#include "tests/fakes/par_publico.h"

namespace ondivox::pruebas {

class MusicBrainzFalso : public ParPublico {
  public:
    static constexpr const char* RUTA = "/ws/2/artist/";

    MusicBrainzFalso();
    void agregar(Json artista);
    // The engine-clock time at which each request arrived, in order.
    std::vector<double> llegadas() const;
    // How many requests got the rate-limit refusal.
    size_t rechazadas() const;
    // Whether it refuses requests that come too fast (on by default).
    void limitar(bool si);

    static RespuestaFalsa limite_superado();

  private:
    RespuestaFalsa buscar(const PeticionRecibida& p);
    mutable std::mutex m_;  // guards everything below
    std::vector<Json> artistas_;
    std::vector<double> llegadas_;
    size_t rechazadas_ = 0;
    bool limitar_ = true;
};

}  // namespace ondivox::pruebas
