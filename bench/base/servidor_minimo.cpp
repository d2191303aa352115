// The baseline of the start-up figures: the least a loopback server can do. It binds the port
// it is given, then answers every request with the same small JSON reply, one per connection.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <string>

namespace asio = boost::asio;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address_v4("127.0.0.1"),
                                   static_cast<unsigned short>(std::stoi(argv[1]))});
    const std::string respuesta =
        "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\n\r\n"
        "{\"app\":\"minimo\"}";
    for (;;) {
        asio::ip::tcp::socket s(io);
        a.accept(s);
        std::string pedido;
        char buf[2048];
        boost::system::error_code ec;
        while (pedido.find("\r\n\r\n") == std::string::npos && !ec)
            pedido.append(buf, s.read_some(asio::buffer(buf), ec));
        asio::write(s, asio::buffer(respuesta), ec);
    }
}
