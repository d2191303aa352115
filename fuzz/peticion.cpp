// Any bytes as a request arriving in pieces of any size: the header, its checks, what the
// handler reads of it and the whole body, as the server reads them; never a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <boost/asio/error.hpp>

#include "api/manejador.h"
#include "api/peticion.h"

namespace {

class Bytes : public ondivox::FuentePeticion {
  public:
    Bytes(std::string_view b, std::size_t trozo) : b_(b), trozo_(trozo) {}
    std::size_t leer_algo(void* datos, std::size_t n, boost::system::error_code& ec) override {
        if (b_.empty()) {
            ec = boost::asio::error::eof;
            return 0;
        }
        std::size_t k = std::min({n, trozo_, b_.size()});
        std::memcpy(datos, b_.data(), k);
        b_.remove_prefix(k);
        return k;
    }
    void enviar_provisional(std::string_view) override {}

  private:
    std::string_view b_;
    std::size_t trozo_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
    if (n < 1) return 0;
    Bytes fuente(std::string_view(reinterpret_cast<const char*>(datos) + 1, n - 1), datos[0] + 1u);
    boost::beast::flat_buffer buf;
    ondivox::AnalizadorHttp a;
    ondivox::preparar_analizador(a);
    if (ondivox::leer_cabecera(fuente, buf, a)) return 0;
    if (ondivox::rechazo_de_cabecera(a)) return 0;
    ondivox::CuerpoHttp cuerpo(fuente, buf, a);
    ondivox::Manejador m(ondivox::peticion_de(a), 8765, &cuerpo);
    m.host_propio();
    m._seguro();
    m.cabecera("X-Nombre");
    try {
        m._datos();
    } catch (const std::exception&) {
        // A broken body: the server answers "Petición no válida".
    }
    return 0;
}
