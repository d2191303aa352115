// Any bytes as a peer's HTTP reply, read the way the Linux client reads one (Beast's parser,
// interim replies, the body cap), arriving in pieces of any size; and any Location header
// resolved as a followed redirection would be. A reply or ErrorHttp, never a crash.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/direccion_http.h"
#include "platform/linux/lectura_http.h"

namespace {

namespace http = boost::beast::http;
using boost::system::error_code;

// The fuzzer's bytes as a connection, `paso` bytes at a time, then the peer's close.
struct Flujo {
    std::string_view resto;
    size_t paso;

    template <class Buffers>
    size_t read_some(const Buffers& b, error_code& ec) {
        if (resto.empty()) {
            ec = boost::asio::error::eof;
            return 0;
        }
        size_t n = boost::asio::buffer_copy(
            b, boost::asio::buffer(resto.data(), std::min(paso, resto.size())));
        resto.remove_prefix(n);
        ec = {};
        return n;
    }
    template <class Buffers>
    size_t read_some(const Buffers& b) {
        error_code ec;
        size_t n = read_some(b, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    using namespace ondivox::plataforma;
    if (n < 2) return 0;
    Flujo flujo{{reinterpret_cast<const char*>(datos) + 2, n - 2}, 1 + datos[0] % 97u};
    bool cabeza = datos[1] & 1;
    std::uint64_t limite = (datos[1] & 2) ? 300 : 0;
    static const DireccionHttp base = analizar_direccion("https://servicio.prueba/a/b?c=d");

    LecturaHttp lectura(cabeza, limite);
    auto leer_mas = [&](LecturaHttp::Analizador& a) {
        error_code ec;
        http::read_some(flujo, lectura.buffer(), a, ec);
        if (ec && ec != http::error::need_buffer) throw ErrorHttp(FalloHttp::otro, ec.message());
    };
    auto sigue = [&](const RespuestaHttp& r) {
        std::string ubicacion = r.cabecera("location");
        if (!ubicacion.empty()) {
            try {
                resolver_redireccion(base, ubicacion).texto();
            } catch (const ErrorHttp&) {
            }
        }
        return (datos[1] & 4) != 0;
    };
    try {
        lectura.leer(leer_mas, sigue, {});
    } catch (const ErrorHttp&) {
    }
    return 0;
}
