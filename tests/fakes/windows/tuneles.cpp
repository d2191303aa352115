/*
 * Stands in for the TLS fakes on Windows: asking for the authority or constructing either tunnel
 * throws, so the accessors exist only to satisfy the linker.
 */
#include "tests/fakes/tuneles.h"

#include <stdexcept>

namespace ondivox::pruebas {

namespace {
[[noreturn]] void sin_tls() {
    throw std::runtime_error("las pruebas de Windows no tienen biblioteca TLS para los falsos");
}
}  // namespace

// Empty but complete, as unique_ptr needs to destroy it in the destructors below.
struct TunelTls::Impl {};
struct ProxyTuneles::Impl {};

std::filesystem::path autoridad_de_pruebas() {
    sin_tls();
}
TunelTls::TunelTls(int, const std::string&) {
    sin_tls();
}
TunelTls::~TunelTls() = default;
int TunelTls::puerto() const {
    return 0;
}
std::vector<std::string> TunelTls::nombres() const {
    return {};
}
ProxyTuneles::ProxyTuneles(int, int) {
    sin_tls();
}
ProxyTuneles::~ProxyTuneles() = default;
int ProxyTuneles::puerto() const {
    return 0;
}
std::vector<std::string> ProxyTuneles::pedidos() const {
    return {};
}

}  // namespace ondivox::pruebas
