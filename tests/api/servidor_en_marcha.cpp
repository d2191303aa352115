/*
 * Runs a server on its own thread for the length of a test and talks to it over a plain socket.
 * peticion composes the bytes of a request, crudo sends them and splits what comes back into
 * status line, headers and body. A reply counts as complete only if the server closed the
 * connection normally after a full header.
 */
#include "tests/api/servidor_en_marcha.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <future>

namespace ondivox::pruebas {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The thread is the last member, so it starts when the store and the server are already built.
ServidorEnMarcha::ServidorEnMarcha() : servidor_(0), hilo_([this] { servidor_.servir(); }) {}

ServidorEnMarcha::~ServidorEnMarcha() {
    servidor_.detener();
    hilo_.join();
    // The next test points the store elsewhere; nothing of this one may still be reading it.
    servidor_.esperar_conexiones();
}

std::string RespuestaCruda::cabecera(const std::string& nombre) const {
    // The name is compared exactly, case included, and the first match wins.
    for (auto& [k, v] : cabeceras)
        if (k == nombre) return v;
    return "";
}

std::vector<std::string> RespuestaCruda::nombres() const {
    std::vector<std::string> r;
    for (auto& [k, v] : cabeceras) r.push_back(k);
    return r;
}

RespuestaCruda crudo(int puerto, const std::string& bytes, std::chrono::milliseconds limite) {
    asio::io_context io;
    tcp::socket s(io);
    s.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(puerto)});
    auto lectura = std::async(std::launch::async, [&] {
        boost::system::error_code ec;
        asio::write(s, asio::buffer(bytes), ec);
        std::string todo;
        char buf[65536];
        for (;;) {
            size_t n = s.read_some(asio::buffer(buf), ec);
            todo.append(buf, n);
            if (ec) break;
        }
        // Only an orderly close gives eof; a reset connection leaves the reply marked incomplete.
        return std::make_pair(ec == asio::error::eof, todo);
    });
    RespuestaCruda r;
    if (lectura.wait_for(limite) != std::future_status::ready) {
        boost::system::error_code ec;
        // Wakes the read blocked in the other thread; without it the wait below might never end.
        s.shutdown(tcp::socket::shutdown_both, ec);
        lectura.wait();
        return r;
    }
    auto [fin, todo] = lectura.get();
    auto corte = todo.find("\r\n\r\n");
    if (!fin || corte == std::string::npos) return r;
    r.completa = true;
    r.cuerpo = todo.substr(corte + 4);
    // Keeps the line break of the last header, so that the loop finds an end for each line.
    std::string cab = todo.substr(0, corte + 2);
    size_t i = cab.find("\r\n");
    r.linea = cab.substr(0, i);
    // In "HTTP/1.0 200 OK" the code is the three characters from position 9.
    r.estado = std::stoi(r.linea.substr(9, 3));
    for (i += 2; i < cab.size();) {
        size_t j = cab.find("\r\n", i);
        std::string linea = cab.substr(i, j - i);
        auto dos = linea.find(": ");
        r.cabeceras.emplace_back(linea.substr(0, dos), linea.substr(dos + 2));
        i = j + 2;
    }
    return r;
}

std::string peticion(int puerto, const std::string& metodo, const std::string& ruta, bool app,
                     const std::vector<std::pair<std::string, std::string>>& extra,
                     const std::string& cuerpo) {
    std::string p =
        metodo + " " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) + "\r\n";
    if (app) p += "X-App: ondivox\r\n";
    for (auto& [k, v] : extra) p += k + ": " + v + "\r\n";
    // Left out for an empty body, so a caller can announce a length of its own through extra.
    if (!cuerpo.empty()) p += "Content-Length: " + std::to_string(cuerpo.size()) + "\r\n";
    return p + "\r\n" + cuerpo;
}

}  // namespace ondivox::pruebas
