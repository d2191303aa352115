/*
 * Runs the real server on a loopback port and checks its replies down to the exact text: who is
 * let in, the headers, how failures become JSON, and how bodies are read. The fixture starts a new
 * server for each test, while the extra routes are registered once and serve them all. Most tests
 * go through pedir, which builds a well-formed request; those that need broken bytes, a silent
 * peer or a pause between header and body write to a socket themselves. The guard is checked from
 * both sides, by the X-App header and by Host.
 */
#include "api/servidor.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <future>
#include <mutex>
#include <stdexcept>

#include "api/manejador.h"
#include "api/respuesta.h"
#include "api/rutas.h"
#include "core/errores.h"
#include "core/json.h"
#include "core/tiempo.h"
#include "core/version.h"
#include "platform/http.h"
#include "tests/api/servidor_en_marcha.h"

namespace ondivox::pruebas {
namespace {

// Routes that exist only here, to reach the body reader and the error mapping.
void rutas_de_prueba() {
    // SetUp calls this before each test, but the routes stay registered after a fixture is gone,
    // so the flag lets only the first call add them.
    static std::once_flag una;
    std::call_once(una, [] {
        // Sends back what _datos() made of the body, so a test can read the parser's result in the
        // reply.
        rutas().registrar_post("/api/prueba/eco",
                               [](Manejador& m) -> Respuesta { return m._datos(); });
        rutas().registrar_get("/api/prueba/usuario", [](Manejador&) -> Respuesta {
            throw ErrorUsuario("Revisa la dirección.");
        });
        // An exception that is not an ErrorUsuario, to tell the 500 reply from the 400 one.
        rutas().registrar_post("/api/prueba/rota", [](Manejador&) -> Respuesta {
            throw std::runtime_error("disco lleno");
        });
    });
}

class ServidorHttp : public ::testing::Test {
  protected:
    void SetUp() override { rutas_de_prueba(); }
    RespuestaCruda pedir(const std::string& metodo, const std::string& ruta, bool app = true,
                         const std::vector<std::pair<std::string, std::string>>& extra = {},
                         const std::string& cuerpo = "") {
        return crudo(s.puerto(), peticion(s.puerto(), metodo, ruta, app, extra, cuerpo));
    }
    ServidorEnMarcha s;
};

TEST_F(ServidorHttp, la_guardia_abre_solo_las_rutas_libres) {
    // Several paths come twice, with and without the header. Without it an unknown route gets the
    // same 403 as an existing one; the 404 appears only with it. The query does not count when a
    // free route is recognised, as "/api/hola?x=1" shows.
    struct Caso {
        const char* metodo;
        const char* ruta;
        bool app;
        int estado;
        const char* detalle;  // nullptr: not a {"detail"} reply
    } casos[] = {
        {"GET", "/api/hola", false, 200, nullptr},
        {"GET", "/api/hola?x=1", false, 200, nullptr},
        {"GET", "/api/estado", false, 403, "No autorizado"},
        {"GET", "/api/sin-ruta", false, 403, "No autorizado"},
        {"GET", "/api/sin-ruta", true, 404, "No encontrado"},
        {"POST", "/api/nada", false, 403, "No autorizado"},
        {"POST", "/api/nada", true, 404, "No encontrado"},
        {"DELETE", "/api/otra/abc", false, 403, "No autorizado"},
        {"DELETE", "/api/otra/abc", true, 404, "No encontrado"},
        {"DELETE", "/api/anuncios/a/b", true, 404, "No encontrado"},
        {"GET", "/api/prueba/usuario", false, 403, "No autorizado"},
        // The name part may not climb out of its folder, encoded or not.
        {"GET", "/media/audios/../config.json", false, 403, "No autorizado"},
        {"GET", "/media/audios/../config.json", true, 404, "No encontrado"},
        {"GET", "/media/audios/..%2Fconfig.json", true, 404, "No encontrado"},
        {"GET", "/media/audios/a\\b.mp3", true, 404, "No encontrado"},
        {"GET", "/media/otros/a.mp3", true, 404, "No encontrado"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(std::string(c.metodo) + " " + c.ruta + (c.app ? " con X-App" : ""));
        auto r = pedir(c.metodo, c.ruta, c.app);
        // An incomplete reply leaves estado at 0 and the body empty, so going on would only report
        // misleading differences. A failed ASSERT leaves the whole test, not just this case.
        ASSERT_TRUE(r.completa);
        EXPECT_EQ(r.estado, c.estado);
        if (c.detalle) {
            EXPECT_EQ(r.cuerpo, texto_json(Json{{"detail", c.detalle}}));
        }
    }
}

TEST_F(ServidorHttp, la_guardia_pide_el_valor_exacto) {
    for (const char* valor : {"Ondivox", "ondivox2", "otro", ""}) {
        SCOPED_TRACE(valor);
        // With app false, the header in the extra list is the only X-App sent. "Ondivox" differs
        // from the accepted value by its capital alone, so the comparison must be case-sensitive.
        auto r = pedir("GET", "/api/estado", false, {{"X-App", valor}});
        EXPECT_EQ(r.estado, 403);
    }
}

TEST_F(ServidorHttp, hola_responde_con_cabeceras_en_orden_y_fecha_del_reloj) {
    // The server runs in this process and takes its Date from the test clock. The half second is
    // dropped, not rounded up to :38.
    TiempoDePrueba t(784111777.5);  // Sun, 06 Nov 1994 08:49:37 GMT
    auto r = pedir("GET", "/api/hola", false);
    ASSERT_TRUE(r.completa);
    EXPECT_EQ(r.linea, "HTTP/1.0 200 OK");
    // The full list is compared, so an added, missing or moved header fails here.
    EXPECT_EQ(r.nombres(), (std::vector<std::string>{"Server", "Date", "Content-Type",
                                                     "Content-Length", "Cache-Control"}));
    EXPECT_EQ(r.cabecera("Server"), std::string("Ondivox/") + VERSION);
    EXPECT_EQ(r.cabecera("Date"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(r.cabecera("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.cabecera("Cache-Control"), "no-store");
    EXPECT_EQ(r.cuerpo, std::string(R"({"app": "ondivox", "version": ")") + VERSION + "\"}");
    EXPECT_EQ(r.cabecera("Content-Length"), std::to_string(r.cuerpo.size()));
}

TEST(FechaHttp, forma_del_estandar_en_gmt) {
    // Fractions are cut off: 951782400.999 is still 00:00:00, on a leap day. -1 is the last second
    // of 1969, so times before the epoch must work too.
    struct {
        double epoca;
        const char* texto;
    } casos[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {951782400.999, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {1750000000, "Sun, 15 Jun 2025 15:06:40 GMT"},
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
    };
    for (auto& c : casos) EXPECT_EQ(fecha_http(c.epoca), c.texto) << c.epoca;
}

TEST_F(ServidorHttp, solo_se_acepta_la_direccion_propia_en_host) {
    std::string p = std::to_string(s.puerto());
    // The next port up, except that 65535 has none above it and takes 1 instead.
    std::string otro = std::to_string(s.puerto() == 65535 ? 1 : s.puerto() + 1);
    // The whole value must match, port included: the bare address is refused, and so is one that
    // merely begins with the right address and port. Only the case of the name is free.
    struct {
        std::string host;  // "" leaves the header out
        bool vale;
    } casos[] = {
        {"127.0.0.1:" + p, true},
        {"localhost:" + p, true},
        {"LocalHost:" + p, true},
        {"127.0.0.1", false},
        {"127.0.0.1:" + otro, false},
        {"atacante.example:" + p, false},
        {"127.0.0.1:" + p + ".atacante.example", false},
        {"", false},
    };
    for (auto& c : casos) {
        SCOPED_TRACE("Host: " + c.host);
        // An empty host adds no line at all, which differs from sending "Host:" with no value. The
        // requests are written by hand because peticion always adds the correct Host.
        std::string cab = c.host.empty() ? "" : "Host: " + c.host + "\r\n";
        // The API with its header, and the page's unguarded hello: both follow the Host.
        auto api =
            crudo(s.puerto(), "GET /api/estado HTTP/1.0\r\n" + cab + "X-App: ondivox\r\n\r\n");
        auto hola = crudo(s.puerto(), "GET /api/hola HTTP/1.0\r\n" + cab + "\r\n");
        EXPECT_EQ(api.estado, c.vale ? 200 : 403);
        EXPECT_EQ(hola.estado, c.vale ? 200 : 403);
        if (!c.vale) {
            EXPECT_EQ(api.cuerpo, R"({"detail": "No autorizado"})");
        }
    }
}

TEST_F(ServidorHttp, otros_metodos_responden_501) {
    // The path exists for GET and the X-App header is sent, so the method alone is what brings the
    // 501.
    for (const char* m : {"PUT", "HEAD", "PATCH", "OPTIONS"}) {
        SCOPED_TRACE(m);
        auto r = pedir(m, "/api/hola", true);
        ASSERT_TRUE(r.completa);
        EXPECT_EQ(r.estado, 501);
        EXPECT_EQ(r.cabecera("Server").rfind("Ondivox", 0), 0u);
        EXPECT_FALSE(r.cabecera("Date").empty());
    }
}

TEST_F(ServidorHttp, los_fallos_se_responden_en_json) {
    // The text of an ErrorUsuario reaches the page unchanged with a 400; the other exception gets
    // a 500 and a prefix before its message.
    auto usuario = pedir("GET", "/api/prueba/usuario");
    EXPECT_EQ(usuario.estado, 400);
    EXPECT_EQ(usuario.cuerpo, R"({"detail": "Revisa la dirección."})");
    auto rota = pedir("POST", "/api/prueba/rota", true, {}, "{}");
    EXPECT_EQ(rota.estado, 500);
    EXPECT_EQ(rota.cuerpo, R"({"detail": "Error inesperado: disco lleno"})");
    // This has no Host either, which would give a 403; the 400 shows that parsing fails before the
    // guard is asked.
    auto mala = crudo(s.puerto(), "ESTO NO ES HTTP\r\n\r\n");
    EXPECT_EQ(mala.estado, 400);
}

TEST_F(ServidorHttp, un_cuerpo_que_no_es_un_registro_se_lee_vacio) {
    // Unreadable input is no error here: cut-off JSON, bytes that are not UTF-8 and a valid list
    // all become an empty record with a 200. For the empty body, peticion sends no Content-Length.
    // The last case shows that key order and accented letters come back as sent.
    struct {
        std::string cuerpo;
        const char* eco;
    } casos[] = {
        {"", "{}"},
        {"esto no es json", "{}"},
        {"{\"a\": 1", "{}"},
        {"\xff\xfe{}", "{}"},
        {"[1, 2]", "{}"},
        {"{\"texto\": \"Canción\", \"n\": 2}", "{\"texto\": \"Canción\", \"n\": 2}"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.cuerpo);
        auto r = pedir("POST", "/api/prueba/eco", true, {}, c.cuerpo);
        EXPECT_EQ(r.estado, 200);
        EXPECT_EQ(r.cuerpo, c.eco);
    }
}

TEST_F(ServidorHttp, una_conexion_muda_no_detiene_a_las_demas) {
    boost::asio::io_context io;
    // Stays open and sends nothing until the test ends, so the request below has to be answered
    // beside it.
    boost::asio::ip::tcp::socket muda(io);
    muda.connect(
        {boost::asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(s.puerto())});
    plataforma::PeticionHttp p;
    p.url = "http://127.0.0.1:" + std::to_string(s.puerto()) + "/api/hola";
    // If the silent connection held up the server, the request would run out of time and
    // http_pedir would throw instead of returning.
    p.espera_respuesta = 5;
    auto r = plataforma::http_pedir(p);
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cabecera("server").rfind("Ondivox", 0), 0u);
}

// Sends `bytes`, ends its sending half when `cerrar_envio`, and reads until the server closes.
std::string hasta_el_cierre(int puerto, const std::string& bytes, bool cerrar_envio) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(puerto)});
    boost::system::error_code ec;
    asio::write(s, asio::buffer(bytes), ec);
    // The server then sees the end of the input at once, which is how a body shorter than promised
    // is told from one still on its way. crudo has no such half close; this function, in turn, has
    // no time limit and relies on the server closing.
    if (cerrar_envio) s.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    std::string todo;
    char buf[4096];
    while (!ec) todo.append(buf, s.read_some(asio::buffer(buf), ec));
    return todo;
}

TEST_F(ServidorHttp, las_peticiones_mal_formadas_se_rechazan_sin_error_del_motor) {
    // Ends after a complete header line but without the blank one, so each case can add its own
    // headers. The host string below stops before its line break for the same reason.
    std::string cab =
        "POST /api/prueba/eco HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.puerto()) +
        "\r\nX-App: ondivox\r\n";
    std::string host = "GET /api/hola HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.puerto());
    const char* no_valida = R"({"detail": "Petición no válida"})";
    const char* codificacion = R"({"detail": "Codificación de transferencia no admitida"})";
    // Sizes of chunks are hexadecimal: "8" covers the 8 bytes of {"a": 1}, while "20" promises 32
    // and only 4 come. The cut body has 7 of its 50 bytes. Having chunked last does not save a
    // list that also names gzip, and two Host headers are refused even when both are right.
    struct {
        const char* caso;
        std::string bytes;
        bool cerrar_envio;
        const char* linea;
        const char* cuerpo;
    } casos[] = {
        {"por trozos", cab + "Transfer-Encoding: chunked\r\n\r\n8\r\n{\"a\": 1}\r\n0\r\n\r\n",
         false, "HTTP/1.0 200 OK", R"({"a": 1})"},
        {"trozo de tamaño roto", cab + "Transfer-Encoding: chunked\r\n\r\nZZ\r\nhola\r\n0\r\n\r\n",
         false, "HTTP/1.0 400 Bad Request", no_valida},
        {"trozos cortados", cab + "Transfer-Encoding: chunked\r\n\r\n20\r\n{\"a\"", true,
         "HTTP/1.0 400 Bad Request", no_valida},
        {"cuerpo cortado", cab + "Content-Length: 50\r\n\r\n{\"a\": 1", true,
         "HTTP/1.0 400 Bad Request", no_valida},
        {"otra codificación", cab + "Transfer-Encoding: gzip\r\n\r\nabc", true,
         "HTTP/1.0 501 Not Implemented", codificacion},
        {"otra antes de trozos",
         cab + "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false,
         "HTTP/1.0 501 Not Implemented", codificacion},
        {"dos Host", host + "\r\nHost: 127.0.0.1:" + std::to_string(s.puerto()) + "\r\n\r\n", false,
         "HTTP/1.0 403 Forbidden", R"({"detail": "No autorizado"})"},
        {"dos Host, uno ajeno", host + "\r\nHost: otro.example\r\n\r\n", false,
         "HTTP/1.0 403 Forbidden", R"({"detail": "No autorizado"})"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.caso);
        std::string r = hasta_el_cierre(s.puerto(), c.bytes, c.cerrar_envio);
        EXPECT_EQ(r.substr(0, r.find("\r\n")), c.linea);
        auto corte = r.find("\r\n\r\n");
        // Without a blank line, corte + 4 would wrap round to 3 and the comparison would run on
        // part of the status line.
        ASSERT_NE(corte, std::string::npos);
        EXPECT_EQ(r.substr(corte + 4), c.cuerpo);
    }
}

TEST_F(ServidorHttp, expect_100_continue_invita_al_cuerpo_solo_cuando_se_lee) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket c(io);
    c.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(s.puerto())});
    std::string cuerpo = R"({"a": 1})";
    // Only the header goes out: peticion gets no body, so the length, 8 here, has to be given
    // among the extra headers.
    asio::write(c, asio::buffer(peticion(s.puerto(), "POST", "/api/prueba/eco", true,
                                         {{"Expect", "100-continue"},
                                          {"Content-Length", std::to_string(cuerpo.size())}})));
    // The interim reply comes before any of the body has been sent.
    auto provisional = std::async(std::launch::async, [&] {
        std::string r;
        char x;
        boost::system::error_code ec;
        // One byte at a time and no further than the blank line, so nothing of the final reply is
        // swallowed by this reader.
        while (r.find("\r\n\r\n") == std::string::npos && !ec)
            if (c.read_some(asio::buffer(&x, 1), ec)) r += x;
        return r;
    });
    // A server that waited for the body without inviting it would send nothing, and this would run
    // out after 5 s.
    ASSERT_EQ(provisional.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(provisional.get(), "HTTP/1.1 100 Continue\r\n\r\n");
    asio::write(c, asio::buffer(cuerpo));
    std::string resto;
    char buf[4096];
    boost::system::error_code ec;
    while (!ec) resto.append(buf, c.read_some(asio::buffer(buf), ec));
    EXPECT_EQ(resto.substr(0, resto.find("\r\n")), "HTTP/1.0 200 OK");
    EXPECT_EQ(resto.substr(resto.find("\r\n\r\n") + 4), cuerpo);

    // A route that answers from the header alone never asks for the body.
    std::string r =
        hasta_el_cierre(s.puerto(),
                        peticion(s.puerto(), "POST", "/api/nada", true,
                                 {{"Expect", "100-continue"}, {"Content-Length", "5000"}}),
                        false);
    // The first line is already the 404, so no 100 Continue came before it, and the 5000 promised
    // bytes are never sent.
    EXPECT_EQ(r.substr(0, r.find("\r\n")), "HTTP/1.0 404 Not Found");
}

TEST(Servidor, un_puerto_ocupado_hace_fallar_la_creacion) {
    // Port 0 lets the system choose a free one. The port is taken by the constructor, before
    // servir() is called, so the clash shows up as an exception there.
    Servidor primero(0);
    EXPECT_GT(primero.puerto(), 0);
    EXPECT_THROW(Servidor segundo(primero.puerto()), std::exception);
}

}  // namespace
}  // namespace ondivox::pruebas
