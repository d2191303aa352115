// The Spanish-language Wikipedia in the test process: the search API (GET /w/api.php with
// action=query, list=search) and the page summaries (GET /api/rest_v1/page/summary/{title}),
// in the real replies' JSON shapes. A search lists, up to `srlimit`, the pages whose title or
// text holds every word of the search (case and accents aside), "música" excepted; a summary of
// a page that does not exist is a 404 problem object. While it lives, ONDIVOX_WIKIPEDIA_URL
// points at it.
#pragma once

#include <string>
#include <vector>

#include "tests/fakes/par_publico.h"

namespace ondivox::pruebas {

class WikipediaFalsa : public ParPublico {
  public:
    static constexpr const char* BUSQUEDA = "/w/api.php";
    static constexpr const char* RESUMEN =
        "/api/rest_v1/page/summary/";  // queue key of every summary

    WikipediaFalsa();
    // `tipo`: "standard", "disambiguation" or "no-extract".
    void agregar(const std::string& titulo, const std::string& extracto,
                 const std::string& tipo = "standard");
    // The titles whose summary was asked, decoded, in order.
    std::vector<std::string> resumenes_pedidos() const;

  private:
    struct Pagina {
        std::string titulo, extracto, tipo;
    };
    RespuestaFalsa buscar(const PeticionRecibida& p);
    RespuestaFalsa resumen(const std::string& titulo);
    mutable std::mutex m_;  // guards paginas_ and pedidos_
    std::vector<Pagina> paginas_;
    std::vector<std::string> pedidos_;
};

}  // namespace ondivox::pruebas
