// The HTTP client of the system (Beast and OpenSSL on Linux, WinHTTP on Windows) against
// peers on loopback: what the engine relies on, whichever system runs it.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/sistema.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/servidor_falso.h"
#include "tests/fakes/tuneles.h"
#include "tests/fakes/variable_entorno.h"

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

double segundos_desde(std::chrono::steady_clock::time_point inicio) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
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
    EXPECT_FALSE(std::filesystem::exists(destino)) << "a half file was left";
    // A destination that cannot be written fails before asking.
    EXPECT_THROW(plataforma::http_descargar(pedido(f.url() + "/paquete"), t.ruta()), ErrorHttp);
    EXPECT_EQ(f.cuantas(), 2u);
}

TEST(ClienteHttp, solo_se_piden_direcciones_http_y_https) {
    ServidorFalso f;
    f.por_defecto([](const PeticionRecibida&) { return RespuestaFalsa::texto("sí"); });
    std::string hp = "127.0.0.1:" + std::to_string(f.puerto());
    const std::string rechazadas[] = {
        "file:///etc/hostname",
        "FILE:///etc/hostname",
        "ftp://" + hp + "/",
        "gopher://" + hp + "/",
        "dict://" + hp + "/",
        hp + "/sin-esquema",
        "http:/" + hp + "/",
        "http://",
        "http://:80/",
        "http://usuario:clave@" + hp + "/",
        "http://127.0.0.1:99999/",
        "http://" + hp + "/con blanco",
        "http://" + hp + "/a\r\nX-Colada: 1",
    };
    for (auto& url : rechazadas) EXPECT_TRUE(falla_con(pedido(url, 2), FalloHttp::otro));
    EXPECT_EQ(f.cuantas(), 0u);

    // The scheme in any case; the fragment is not sent.
    auto r = plataforma::http_pedir(pedido("HTTP://" + hp + "/bien?x=1#parte"));
    EXPECT_EQ(r.cuerpo, "sí");
    ASSERT_EQ(f.cuantas(), 1u);
    EXPECT_EQ(f.peticiones()[0].consulta, "x=1");
}

TEST(ClienteHttp, una_redireccion_solo_lleva_a_http_o_https_y_tiene_fin) {
    ServidorFalso f;
    auto ir_a = [](std::string destino, int estado = 302) {
        RespuestaFalsa r = RespuestaFalsa::texto("", estado);
        r.cabeceras = {{"Location", std::move(destino)}};
        return r;
    };
    f.en("GET", "/a/destino", RespuestaFalsa::texto("llegaste"));
    f.en("GET", "/bucle", ir_a("/bucle"));
    struct {
        std::string ubicacion;
        std::optional<FalloHttp> fallo;  // absent: it arrives at /a/destino
    } casos[] = {
        {"file:///etc/hostname", FalloHttp::otro},
        {"ftp://127.0.0.1/", FalloHttp::otro},
        {"destino", {}},
        {"../a/./destino", {}},
        {"/a/destino", {}},
        {"//127.0.0.1:" + std::to_string(f.puerto()) + "/a/destino", {}},
        {f.url() + "/a/destino", {}},
    };
    for (auto& c : casos) {
        f.en("GET", "/a/origen", ir_a(c.ubicacion));
        auto p = pedido(f.url() + "/a/origen");
        p.seguir_redirecciones = true;
        if (c.fallo) {
            EXPECT_TRUE(falla_con(p, *c.fallo)) << c.ubicacion;
        } else {
            EXPECT_EQ(plataforma::http_pedir(p).cuerpo, "llegaste") << c.ubicacion;
        }
    }

    size_t antes = f.cuantas();
    auto bucle = pedido(f.url() + "/bucle");
    bucle.seguir_redirecciones = true;
    EXPECT_TRUE(falla_con(bucle, FalloHttp::otro));
    EXPECT_EQ(f.cuantas() - antes, 11u);  // the request and ten redirections

    // 303 after a POST goes on as a GET without the body.
    f.en("POST", "/formulario", ir_a("/a/destino", 303));
    auto post = pedido(f.url() + "/formulario");
    post.metodo = "POST";
    post.cuerpo = "{}";
    post.cabeceras = {{"Content-Type", "application/json"}};
    post.seguir_redirecciones = true;
    EXPECT_EQ(plataforma::http_pedir(post).cuerpo, "llegaste");
    auto ultima = f.peticiones().back();
    EXPECT_EQ(ultima.metodo, "GET");
    EXPECT_EQ(ultima.cuerpo, "");
    EXPECT_EQ(ultima.cabecera("content-type"), "");

    // Credentials stay with the host they were given for; other headers go on.
    f.en("GET", "/a-otro", ir_a("http://localhost:" + std::to_string(f.puerto()) + "/a/destino"));
    auto credenciales = pedido(f.url() + "/a-otro");
    credenciales.seguir_redirecciones = true;
    credenciales.cabeceras = {{"Authorization", "Bearer secreto"}, {"X-Equipo", "Estudio 1"}};
    EXPECT_EQ(plataforma::http_pedir(credenciales).cuerpo, "llegaste");
    auto vista = f.peticiones().back();
    EXPECT_EQ(vista.cabecera("authorization"), "");
    EXPECT_EQ(vista.cabecera("x-equipo"), "Estudio 1");
}

TEST(ClienteHttp, el_cuerpo_de_una_respuesta_tiene_un_limite) {
    EXPECT_EQ(PeticionHttp{}.limite_cuerpo, 16u * 1024 * 1024);
    ServidorFalso f;
    auto trozos = [](std::string cuerpo) {
        RespuestaFalsa r = RespuestaFalsa::texto(std::move(cuerpo));
        r.cabeceras.push_back({"Transfer-Encoding", "chunked"});
        return r;
    };
    f.en("GET", "/justo", RespuestaFalsa::texto(std::string(1000, 'a')));
    f.en("GET", "/pasa", RespuestaFalsa::texto(std::string(1001, 'a')));
    f.en("GET", "/justo-trozos", trozos(std::string(1000, 'a')));
    f.en("GET", "/pasa-trozos", trozos(std::string(1001, 'a')));
    struct {
        const char* ruta;
        bool cabe;
    } casos[] = {
        {"/justo", true}, {"/pasa", false}, {"/justo-trozos", true}, {"/pasa-trozos", false}};
    for (auto& c : casos) {
        auto p = pedido(f.url() + c.ruta);
        p.limite_cuerpo = 1000;
        if (c.cabe) {
            EXPECT_EQ(plataforma::http_pedir(p).cuerpo.size(), 1000u) << c.ruta;
        } else {
            EXPECT_TRUE(falla_con(p, FalloHttp::otro)) << c.ruta;
        }
    }
    // A download has no such limit.
    CarpetaTemporal t;
    auto p = pedido(f.url() + "/pasa-trozos");
    p.limite_cuerpo = 1000;
    plataforma::http_descargar(p, t.ruta() / "grande");
    EXPECT_EQ(leer(t.ruta() / "grande").size(), 1001u);
}

// A request must have its whole reply within espera_respuesta; a download only has to keep
// receiving.
TEST(ClienteHttp, la_espera_acota_la_respuesta_entera_y_en_descargas_el_silencio) {
    ServidorFalso f;
    f.en("GET", "/muda", RespuestaFalsa::callar());
    f.en("GET", "/gotea", RespuestaFalsa::texto(std::string(400, 'g')).con_goteo(0.05));
    f.en("GET", "/gotea-poco", RespuestaFalsa::texto(std::string(20, 'g')).con_goteo(0.06));
    f.en("GET", "/a-medias", RespuestaFalsa::texto(std::string(100, 'm')).callar_tras(10));
    const double espera = 0.5;

    for (const char* ruta : {"/muda", "/gotea"}) {
        auto inicio = std::chrono::steady_clock::now();
        EXPECT_TRUE(falla_con(pedido(f.url() + ruta, espera), FalloHttp::sin_respuesta));
        EXPECT_LT(segundos_desde(inicio), 4 * espera) << ruta;
    }

    CarpetaTemporal t;
    auto destino = t.ruta() / "descarga";
    auto r = plataforma::http_descargar(pedido(f.url() + "/gotea-poco", espera), destino);
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(leer(destino), std::string(20, 'g'));  // 1.2 s, never 0.5 s without a byte

    for (const char* ruta : {"/muda", "/a-medias"}) {
        try {
            plataforma::http_descargar(pedido(f.url() + ruta, espera), destino);
            ADD_FAILURE() << ruta << " finished";
        } catch (const ErrorHttp& e) {
            EXPECT_EQ(e.fallo, FalloHttp::sin_respuesta) << ruta << ": " << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(destino)) << ruta << " left a half file";
    }
}

TEST(ClienteHttp, una_descarga_que_no_se_puede_escribir_es_un_error) {
    ServidorFalso f;
    f.en("GET", "/poco", RespuestaFalsa::texto("pocos bytes, que caben en cualquier búfer"));
    // Every write to this device fails as a full disk does.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    try {
        plataforma::http_descargar(pedido(f.url() + "/poco"), "/dev/full");
        ADD_FAILURE() << "a full disk counted as success";
    } catch (const ErrorHttp& e) {
        EXPECT_EQ(e.fallo, FalloHttp::otro);
    }
    EXPECT_TRUE(std::filesystem::exists("/dev/full")) << "the device is no partial file";
}

// TLS against a peer whose certificate comes from the tests' own authority.
TEST(ClienteHttp, tls_comprueba_el_certificado_y_el_nombre) {
    Variable sin_proxy("https_proxy", std::nullopt), sin_proxy2("HTTPS_PROXY", std::nullopt);
    Variable sin_carpeta("SSL_CERT_DIR", std::nullopt);
    ServidorFalso f;
    f.por_defecto([](const PeticionRecibida&) { return RespuestaFalsa::texto("seguro"); });
    RespuestaFalsa baja = RespuestaFalsa::texto("", 302);
    baja.cabeceras = {{"Location", f.url() + "/claro"}};
    f.en("GET", "/baja", baja);
    TunelTls tls(f.puerto()), ajeno(f.puerto(), "ajeno.pem");
    auto https = [](const TunelTls& t, const std::string& anfitrion, const std::string& ruta) {
        return pedido("https://" + anfitrion + ":" + std::to_string(t.puerto()) + ruta);
    };
    {
        Variable sistema("SSL_CERT_FILE", std::nullopt);
        EXPECT_TRUE(falla_con(https(tls, "127.0.0.1", "/"), FalloHttp::sin_conexion));
    }
    Variable confiada("SSL_CERT_FILE", autoridad_de_pruebas().string());
    auto r = plataforma::http_pedir(https(tls, "127.0.0.1", "/ip"));
    EXPECT_EQ(r.cuerpo, "seguro");
    EXPECT_EQ(plataforma::http_pedir(https(tls, "localhost", "/nombre")).cuerpo, "seguro");
    EXPECT_EQ(tls.nombres(), (std::vector<std::string>{"", "localhost"}));  // SNI: names only
    EXPECT_EQ(f.peticiones().back().cabecera("host"), "localhost:" + std::to_string(tls.puerto()));
    // A trusted certificate for another name.
    EXPECT_TRUE(falla_con(https(ajeno, "127.0.0.1", "/"), FalloHttp::sin_conexion));
    // Never from https down to http.
    auto p = https(tls, "127.0.0.1", "/baja");
    p.seguir_redirecciones = true;
    EXPECT_TRUE(falla_con(p, FalloHttp::otro));
    EXPECT_NE(f.peticiones().back().ruta, "/claro");

    CarpetaTemporal t;
    plataforma::http_descargar(https(tls, "localhost", "/descarga"), t.ruta() / "d");
    EXPECT_EQ(leer(t.ruta() / "d"), "seguro");
}

TEST(ClienteHttp, los_proxies_del_entorno_llevan_las_peticiones) {
    Variable a("no_proxy", std::nullopt), b("NO_PROXY", std::nullopt),
        c("HTTPS_PROXY", std::nullopt), d("SSL_CERT_DIR", std::nullopt);
    ServidorFalso proxy;
    proxy.por_defecto(
        [](const PeticionRecibida&) { return RespuestaFalsa::texto("por el proxy"); });
    ServidorFalso directo;
    directo.por_defecto([](const PeticionRecibida&) { return RespuestaFalsa::texto("directo"); });

    // Plain http: the whole address goes to the proxy.
    Variable http_proxy("http_proxy",
                        "http://estudio:cl%40ve@127.0.0.1:" + std::to_string(proxy.puerto()));
    auto r = plataforma::http_pedir(pedido("http://servicio.prueba/ruta?a=1"));
    EXPECT_EQ(r.cuerpo, "por el proxy");
    ASSERT_EQ(proxy.cuantas(), 1u);
    auto vista = proxy.peticiones()[0];
    EXPECT_EQ(vista.ruta, "http://servicio.prueba/ruta");
    EXPECT_EQ(vista.consulta, "a=1");
    EXPECT_EQ(vista.cabecera("host"), "servicio.prueba");
    EXPECT_EQ(vista.cabecera("proxy-authorization"), "Basic ZXN0dWRpbzpjbEB2ZQ==");
    // Loopback never goes through it.
    EXPECT_EQ(plataforma::http_pedir(pedido(directo.url() + "/")).cuerpo, "directo");
    EXPECT_EQ(proxy.cuantas(), 1u);

    // https: a CONNECT tunnel, with TLS to the host asked for inside it.
    Variable confiada("SSL_CERT_FILE", autoridad_de_pruebas().string());
    TunelTls tls(directo.puerto());
    ProxyTuneles tuneles(tls.puerto());
    Variable https_proxy("https_proxy", "127.0.0.1:" + std::to_string(tuneles.puerto()));
    EXPECT_EQ(plataforma::http_pedir(pedido("https://servicio.prueba/seguro")).cuerpo, "directo");
    ASSERT_EQ(tuneles.pedidos().size(), 1u);
    EXPECT_EQ(tuneles.pedidos()[0].rfind("CONNECT servicio.prueba:443 HTTP/1.1\r\n", 0), 0u)
        << tuneles.pedidos()[0];
    EXPECT_EQ(tls.nombres(), (std::vector<std::string>{"servicio.prueba"}));
    EXPECT_EQ(directo.peticiones().back().ruta, "/seguro");
    EXPECT_EQ(directo.peticiones().back().cabecera("host"), "servicio.prueba");

    // A proxy that will not open the tunnel: no connection.
    ProxyTuneles niega(tls.puerto(), 403);
    Variable otra("https_proxy", "http://127.0.0.1:" + std::to_string(niega.puerto()));
    EXPECT_TRUE(falla_con(pedido("https://servicio.prueba/"), FalloHttp::sin_conexion));
}

}  // namespace
}  // namespace ondivox::pruebas
