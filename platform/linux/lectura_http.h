// Reading one HTTP reply with Beast's parser, from any source of bytes: the client reads from
// its connection, the fuzz target from memory.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"

namespace ondivox::plataforma {

// Where the body goes: to `datos` when set, else into the reply; `avance` as in http_descargar.
struct Receptor {
    std::function<void(const char*, size_t)> datos;
    std::function<bool(std::uint64_t, std::uint64_t)> avance;
};

class LecturaHttp {
  public:
    using Analizador = boost::beast::http::response_parser<boost::beast::http::buffer_body>;

    // `limite`: the largest body taken, 0 for none.
    LecturaHttp(bool cabeza, std::uint64_t limite) : cabeza_(cabeza), limite_(limite) {}

    boost::beast::flat_buffer& buffer() { return buf_; }

    // `leer_mas(analizador)` reads more of the reply into buffer() and the parser, and throws
    // on any failure of the source (a parser's need for a buffer is no failure).
    template <class Leer>
    RespuestaHttp leer(Leer&& leer_mas, const std::function<bool(const RespuestaHttp&)>& sigue,
                       const Receptor& recibir) {
        std::optional<Analizador> a;
        for (;;) {
            a.emplace();
            a->header_limit(64 * 1024);
            a->body_limit(std::numeric_limits<std::uint64_t>::max());  // the cap is ours
            if (cabeza_) a->skip(true);
            while (!a->is_header_done()) leer_mas(*a);
            int e = a->get().result_int();
            if (e < 100 || e >= 200) break;  // an interim reply: the real one follows
        }
        RespuestaHttp r;
        r.estado = a->get().result_int();
        for (auto& c : a->get()) {
            std::string k(c.name_string());
            for (auto& ch : k)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
            r.cabeceras.emplace_back(std::move(k), std::string(c.value()));
        }
        if (sigue && sigue(r)) return r;

        std::uint64_t total = a->content_length().value_or(0);
        if (limite_ && a->content_length() && total > limite_) demasiado();
        if (recibir.avance && !recibir.avance(0, total)) detenida();
        std::vector<char> trozo(64 * 1024);
        std::uint64_t hechos = 0;
        while (!a->is_done()) {
            a->get().body().data = trozo.data();
            a->get().body().size = trozo.size();
            leer_mas(*a);
            size_t n = trozo.size() - a->get().body().size;
            if (n == 0) continue;
            hechos += n;
            if (limite_ && hechos > limite_) demasiado();
            if (recibir.datos) {
                recibir.datos(trozo.data(), n);
            } else {
                r.cuerpo.append(trozo.data(), n);
            }
            if (recibir.avance && !recibir.avance(hechos, total)) detenida();
        }
        return r;
    }

  private:
    bool cabeza_;
    std::uint64_t limite_;
    boost::beast::flat_buffer buf_;

    [[noreturn]] void demasiado() const {
        throw ErrorHttp(FalloHttp::otro,
                        "la respuesta pasa del límite de " + std::to_string(limite_) + " bytes");
    }
    [[noreturn]] static void detenida() { throw ErrorHttp(FalloHttp::otro, "descarga detenida"); }
};

}  // namespace ondivox::plataforma
