/*
 * Takes a request from its parsed header to its reply, with Beast parsing over an abstract byte
 * source. `responder_peticion` first refuses unsupported transfer codings, then gives `Manejador`
 * a copy of the header and a `CuerpoHttp` that pulls the body through the same parser and buffer.
 * That buffer may already hold body bytes read along with the header, so one buffer must serve
 * both stages. A body failure is remembered in `CuerpoHttp` and overrides the route's reply.
 */
#include "api/peticion.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/read.hpp>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/texto.h"

namespace ondivox {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// The most that one call of `CuerpoHttp::leer` hands to its callback.
constexpr std::size_t TROZO = 64 * 1024;

// The source as the stream that the parser's reads expect.
struct Flujo {
    FuentePeticion& f;

    // Fills just the first non-empty buffer, since a short read is allowed. With no room at all it
    // returns 0 without an error, and the source is not touched.
    template <class Buffers>
    std::size_t read_some(const Buffers& b, boost::system::error_code& ec) {
        for (auto i = asio::buffer_sequence_begin(b); i != asio::buffer_sequence_end(b); ++i) {
            asio::mutable_buffer m = *i;
            if (m.size() > 0) return f.leer_algo(m.data(), m.size(), ec);
        }
        ec = {};
        return 0;
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& b) {
        boost::system::error_code ec;
        std::size_t n = read_some(b, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }
};

class CuerpoNoValido : public std::runtime_error {
  public:
    CuerpoNoValido() : std::runtime_error("el cuerpo de la petición no es válido") {}
};

// Trims and lowercases `valor` only, so `palabra` must be given in lower case.
bool es(boost::beast::string_view valor, std::string_view palabra) {
    return minusculas(recortar(std::string_view(valor.data(), valor.size()))) == palabra;
}

}  // namespace

Respuesta peticion_no_valida() {
    return Respuesta::detalle("Petición no válida", 400);
}

void preparar_analizador(AnalizadorHttp& a) {
    // Each route sets its own limits. (boost::none would refuse every body in Boost 1.74.)
    a.body_limit(std::numeric_limits<std::uint64_t>::max());
}

boost::system::error_code leer_cabecera(FuentePeticion& fuente, beast::flat_buffer& buf,
                                        AnalizadorHttp& a) {
    Flujo flujo{fuente};
    boost::system::error_code ec;
    http::read_header(flujo, buf, a, ec);
    return ec;
}

// Every Transfer-Encoding field is compared whole, so "gzip, chunked" is refused as well, and so
// is a second field with another coding.
std::optional<Respuesta> rechazo_de_cabecera(const AnalizadorHttp& a) {
    // Only chunked is understood; a body in any other coding would be read as something else.
    for (auto& campo : a.get())
        if (campo.name() == http::field::transfer_encoding && !es(campo.value(), "chunked"))
            return Respuesta::detalle("Codificación de transferencia no admitida", 501);
    return std::nullopt;
}

// Repeated headers stay separate entries in their order of arrival, which the Host count in
// `Manejador` relies on.
PeticionEntrante peticion_de(const AnalizadorHttp& a) {
    auto& msg = a.get();
    PeticionEntrante p;
    p.metodo = std::string(msg.method_string());
    p.objetivo = std::string(msg.target());
    for (auto& campo : msg)
        p.cabeceras.emplace_back(std::string(campo.name_string()), std::string(campo.value()));
    if (auto n = a.content_length()) p.longitud = *n;
    return p;
}

CuerpoHttp::CuerpoHttp(FuentePeticion& f, beast::flat_buffer& b, AnalizadorHttp& a)
    : f_(f), b_(b), a_(a) {
    auto& msg = a.get();
    // The interim reply is owed only to an HTTP/1.1 client that asked for it and whose body is
    // still incomplete.
    auto espera = msg.find(http::field::expect);
    sigue_pedido_ = !a.is_done() && msg.version() >= 11 && espera != msg.end() &&
                    es(espera->value(), "100-continue");
}

// A body of 100 KiB with a declared length arrives as 65536 bytes with true, then 36864 with
// false. The last piece can thus come with false, and a caller must not discard it.
bool CuerpoHttp::leer(const std::function<void(std::string_view)>& trozo) {
    if (a_.is_done() || fallido_) return false;
    if (sigue_pedido_) {
        // Only now: a route that refuses from the header alone spares the client its body.
        sigue_pedido_ = false;
        f_.enviar_provisional("HTTP/1.1 100 Continue\r\n\r\n");
    }
    std::vector<char> buf(TROZO);
    // The parser writes straight into `buf` and lowers `size` to the room left. Both are set anew
    // in each call, because `buf` ends with it.
    a_.get().body().data = buf.data();
    a_.get().body().size = buf.size();
    Flujo flujo{f_};
    boost::system::error_code ec;
    http::read(flujo, b_, a_, ec);
    // Only means that `buf` is full while more body remains, so it is no failure.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) {
        // Set before throwing, because `Manejador` catches the exception and would answer 500;
        // `responder_peticion` checks this flag afterwards.
        fallido_ = true;
        throw CuerpoNoValido();
    }
    std::size_t n = buf.size() - a_.get().body().size;
    if (n) trozo(std::string_view(buf.data(), n));
    return !a_.is_done();
}

Respuesta responder_peticion(FuentePeticion& fuente, beast::flat_buffer& buf, AnalizadorHttp& a,
                             int puerto, const TablaRutas& tabla) {
    if (auto r = rechazo_de_cabecera(a)) return *r;
    CuerpoHttp cuerpo(fuente, buf, a);
    Respuesta r = Manejador(peticion_de(a), puerto, &cuerpo, tabla).responder();
    // Whatever the route made of it, a broken body is the client's fault, not the engine's.
    if (cuerpo.fallido()) return peticion_no_valida();
    return r;
}

}  // namespace ondivox
