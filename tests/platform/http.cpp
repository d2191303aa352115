// The HTTP client of the system (libcurl on Linux, WinHTTP on Windows) against a peer on
// loopback: what the engine relies on, whichever system runs it.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <memory>

#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/servidor_falso.h"

namespace ondivox::pruebas {
namespace {

namespace asio = boost::asio;
using plataforma::ErrorHttp;
using plataforma::FalloHttp;
using plataforma::PeticionHttp;

PeticionHttp pedido(const std::string& url, double espera = 5) {
    PeticionHttp p;
    p.url = url;
    p.espera_conexion = espera;
    p.espera_respuesta = espera;
    return p;
}

// The class of the failure, with the system's words for it when it is not the expected one.
::testing::AssertionResult falla_con(const PeticionHttp& p, FalloHttp esperado) {
    try {
        plataforma::http_pedir(p);
    } catch (const ErrorHttp& e) {
        if (e.fallo == esperado) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << p.url << ": " << static_cast<int>(e.fallo) << " " << e.what();
    }
    return ::testing::AssertionFailure() << p.url << " answered";
}

TEST(ClienteHttp, la_respuesta_llega_entera_sea_cual_sea_su_estado) {
    ServidorFalso f;
    RespuestaFalsa r = RespuestaFalsa::texto("no está", 404);
    r.cabeceras.insert(r.cabeceras.end(),
                       {{"X-Cosa", "uno"}, {"X-Cosa", "dos"}, {"ETag", "  \"v1\""}});
    f.en("PUT", "/recurso", r);

    PeticionHttp p = pedido(f.url() + "/recurso?a=%C3%B1&b=1");
    p.metodo = "PUT";
    p.cabeceras = {{"X-Equipo", "Estudio 1"}, {"Content-Type", "application/json"}};
    p.cuerpo = std::string("{\"t\":\"\0ñ\"}", 10);
    auto respuesta = plataforma::http_pedir(p);

    EXPECT_EQ(respuesta.estado, 404);
    EXPECT_EQ(respuesta.cuerpo, "no está");
    // Names in lower case, repeated headers kept in order, leading blanks gone.
    std::vector<std::string> cosas;
    for (auto& [k, v] : respuesta.cabeceras)
        if (k == "x-cosa") cosas.push_back(v);
    EXPECT_EQ(cosas, (std::vector<std::string>{"uno", "dos"}));
    EXPECT_EQ(respuesta.cabecera("etag"), "\"v1\"");
    EXPECT_EQ(respuesta.cabecera("content-type"), "text/plain; charset=utf-8");

    ASSERT_EQ(f.cuantas(), 1u);
    auto vista = f.peticiones()[0];
    EXPECT_EQ(vista.metodo, "PUT");
    EXPECT_EQ(vista.consulta, "a=%C3%B1&b=1");  // sent as given, not encoded again
    EXPECT_EQ(vista.cabecera("x-equipo"), "Estudio 1");
    EXPECT_EQ(vista.cuerpo, p.cuerpo);

    p.metodo = "HEAD";
    p.cuerpo.clear();
    f.en("HEAD", "/recurso", RespuestaFalsa::texto("", 204));
    auto cabeza = plataforma::http_pedir(p);
    EXPECT_EQ(cabeza.estado, 204);
    EXPECT_EQ(cabeza.cuerpo, "");
}

TEST(ClienteHttp, las_redirecciones_solo_se_siguen_cuando_se_pide) {
    ServidorFalso f;
    RespuestaFalsa ir = RespuestaFalsa::texto("", 302);
    ir.cabeceras = {{"Location", f.url() + "/destino"}};
    f.en("GET", "/origen", ir);
    f.en("GET", "/destino", RespuestaFalsa::texto("llegaste"));

    auto p = pedido(f.url() + "/origen");
    auto quieta = plataforma::http_pedir(p);
    EXPECT_EQ(quieta.estado, 302);
    EXPECT_EQ(quieta.cabecera("location"), f.url() + "/destino");
    EXPECT_EQ(f.cuantas(), 1u);

    p.seguir_redirecciones = true;
    auto seguida = plataforma::http_pedir(p);
    EXPECT_EQ(seguida.estado, 200);
    EXPECT_EQ(seguida.cuerpo, "llegaste");
    EXPECT_EQ(seguida.cabecera("location"), "");  // the headers are the last reply's
}

TEST(ClienteHttp, cada_fallo_de_transporte_tiene_su_clase) {
    ServidorFalso f;
    f.en("GET", "/tarde", RespuestaFalsa::texto("tarde").con_demora(3));
    f.en("GET", "/muda", RespuestaFalsa::callar());
    f.en("GET", "/cuelga", RespuestaFalsa::cortar());
    struct {
        const char* ruta;
        FalloHttp fallo;
    } casos[] = {
        {"/tarde", FalloHttp::sin_respuesta},
        {"/muda", FalloHttp::sin_respuesta},
        {"/cuelga", FalloHttp::otro},
    };
    for (auto& c : casos) EXPECT_TRUE(falla_con(pedido(f.url() + c.ruta, 0.4), c.fallo));

    f.rechazar();
    EXPECT_TRUE(falla_con(pedido(f.url() + "/tarde"), FalloHttp::sin_conexion));
}

// A connection that is never accepted: the listener's queue is full, so the system drops
// further attempts and the client's connect runs out of time.
TEST(ClienteHttp, una_conexion_que_no_llega_a_hacerse_es_sin_conexion) {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    a.listen(0);
    asio::ip::tcp::endpoint destino = a.local_endpoint();
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> llenos;
    bool lleno = false;
    for (int i = 0; i < 64 && !lleno; ++i) {
        auto s = std::make_unique<asio::ip::tcp::socket>(io);
        bool hecho = false;
        s->async_connect(destino, [&](const boost::system::error_code&) { hecho = true; });
        io.restart();
        io.run_for(std::chrono::milliseconds(300));
        llenos.push_back(std::move(s));
        lleno = !hecho;  // this one waits in vain: the queue is full
    }
    ASSERT_TRUE(lleno) << "the queue never filled";

    auto inicio = std::chrono::steady_clock::now();
    EXPECT_TRUE(falla_con(pedido("http://" + destino.address().to_string() + ":" +
                                     std::to_string(destino.port()) + "/",
                                 0.5),
                          FalloHttp::sin_conexion));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
}

TEST(ClienteHttp, la_descarga_va_al_archivo_y_avisa_su_avance) {
    ServidorFalso f;
    std::string grande(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i * 131 % 251);
    f.en("GET", "/paquete", RespuestaFalsa::texto(grande, 200, "application/octet-stream"));
    CarpetaTemporal t;
    auto destino = t.ruta() / "paquete.bin";
    escribir(destino, "lo que había antes y era más largo que nada");

    std::uint64_t ultimo = 0, total = 0;
    bool creciente = true;
    auto r = plataforma::http_descargar(pedido(f.url() + "/paquete"), destino,
                                        [&](std::uint64_t hechos, std::uint64_t declarado) {
                                            creciente = creciente && hechos >= ultimo;
                                            ultimo = hechos;
                                            total = declarado;
                                            return true;
                                        });
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo, "");
    EXPECT_TRUE(leer(destino) == grande);
    EXPECT_TRUE(creciente);
    EXPECT_EQ(total, grande.size());

    // Stopped by its watcher, the download fails as "otro".
    try {
        plataforma::http_descargar(pedido(f.url() + "/paquete"), destino,
                                   [](std::uint64_t hechos, std::uint64_t) { return hechos == 0; });
        ADD_FAILURE() << "not stopped";
    } catch (const ErrorHttp& e) {
        EXPECT_EQ(e.fallo, FalloHttp::otro);
    }
    // A destination that cannot be written fails before asking.
    EXPECT_THROW(plataforma::http_descargar(pedido(f.url() + "/paquete"), t.ruta()), ErrorHttp);
    EXPECT_EQ(f.cuantas(), 2u);
}

}  // namespace
}  // namespace ondivox::pruebas
