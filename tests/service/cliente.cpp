// The service client against the fake service over real loopback sockets: the envelope, the
// three ways a request fails, and the operator's message of a failed status.
#include "service/cliente.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <memory>

#include "core/errores.h"
#include "core/sha256.h"
#include "core/texto.h"
#include "platform/sistema.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/servicio_falso.h"

namespace ondivox::pruebas {
namespace {

namespace asio = boost::asio;

// The two ways of asking: a JSON reply and a reply streamed to a file.
struct Forma {
    // Names the form in the trace, so a failed check inside a loop tells which of the two calls
    // broke.
    const char* nombre;
    // The time-out is in seconds. The JSON that srv returns is dropped here, so a caller learns
    // only whether the call returned or threw.
    std::function<void(const std::string& ruta, double timeout)> pedir;
};

// The destination is captured by value. Callers pass a temporary path that may be gone before the
// loop body runs, so a captured reference would dangle.
std::vector<Forma> formas(const std::filesystem::path& destino) {
    return {
        {"json", [](const std::string& r, double t) { srv(r, Json::object(), t); }},
        {"descarga", [destino](const std::string& r,
                               double t) { srv_descargar(r, Json::object(), destino, t); }},
    };
}

// The operator's message of what `pedir` raised; "(nada)" when it returned, "(genérico) ..."
// for a failure that is not meant for the operator.
std::string mensaje(const std::function<void()>& pedir) {
    // Handlers are tried in order, so the one for the operator's error has to stand before the
    // broad std::exception one, or the two kinds could not be told apart.
    try {
        pedir();
    } catch (const ErrorUsuario& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("(genérico) ") + e.what();
    }
    return "(nada)";
}

// The caller's pc_nombre replaces the envelope's value but keeps its place: the keys arrive as
// equipo_id, pc_nombre, tipo, segundos. That is insertion order, not alphabetical order, where
// segundos would come before tipo.
TEST(Servicio, el_sobre_va_delante_y_un_campo_de_la_ruta_lo_reemplaza) {
    ServicioFalso f;
    f.redactar("Buenas tardes.", "Redactor IA");
    Json r = srv("/api/redactar", Json{{"tipo", "clima"}, {"pc_nombre", "OTRO"}, {"segundos", 20}});
    EXPECT_EQ(r, (Json{{"texto", "Buenas tardes."}, {"motor", "Redactor IA"}}));
    srv("/api/voces");

    auto cuerpos = f.cuerpos("/api/redactar");
    // Must stop the test here, because the checks below index the first body.
    ASSERT_EQ(cuerpos.size(), 1u);
    std::vector<std::string> claves;
    for (auto& [k, v] : cuerpos[0].items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"equipo_id", "pc_nombre", "tipo", "segundos"}));
    EXPECT_EQ(cuerpos[0]["equipo_id"], equipo_id());
    EXPECT_EQ(cuerpos[0]["pc_nombre"], "OTRO");
    // A call with no fields of its own still sends the envelope, and nothing else.
    EXPECT_EQ(f.cuerpos("/api/voces").at(0),
              (Json{{"equipo_id", equipo_id()}, {"pc_nombre", plataforma::nombre_nodo()}}));
    auto p = f.peticiones().at(0);
    EXPECT_EQ(p.metodo, "POST");
    // Searched for rather than compared whole, since a content type may carry parameters such as a
    // charset.
    EXPECT_NE(p.cabecera("content-type").find("application/json"), std::string::npos);
}

TEST(Servicio, sin_conexion_o_sin_respuesta_a_tiempo_se_dicen_al_operador) {
    ServicioFalso f;
    CarpetaTemporal t;
    // The delay of 3 s is far over the 0.5 s the call allows. The 2.9 s limit below then proves
    // that the call's own time-out ended it, not the late reply.
    f.en("/api/voces", RespuestaFalsa::json(Json::array()).con_demora(3));
    f.en("/api/saludos", RespuestaFalsa::callar());
    f.en("/api/tts", RespuestaFalsa::cortar());
    // The opposite case: 0.3 s of delay under a time-out of 2 s must succeed.
    f.en("/api/redactar", RespuestaFalsa::json(Json::object()).con_demora(0.3));
    for (auto& forma : formas(t.ruta() / "respuesta")) {
        SCOPED_TRACE(forma.nombre);
        auto inicio = std::chrono::steady_clock::now();
        EXPECT_EQ(mensaje([&] { forma.pedir("/api/voces", 0.5); }), SERVICIO_TARDO);
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(2900));
        EXPECT_EQ(mensaje([&] { forma.pedir("/api/saludos", 0.5); }), SERVICIO_TARDO);
        // Hanging up is no time-out: it goes on as a generic failure.
        EXPECT_EQ(mensaje([&] { forma.pedir("/api/tts", 2); }).rfind("(genérico)", 0), 0u);
        EXPECT_FALSE(std::filesystem::exists(t.ruta() / "respuesta"));
        // A reply inside the time-out is a reply.
        EXPECT_EQ(mensaje([&] { forma.pedir("/api/redactar", 2); }), "(nada)");
        // The download form has just written this file. For the JSON form there is nothing to
        // delete, and remove then merely returns false.
        std::filesystem::remove(t.ruta() / "respuesta");
    }
    // A peer that speaks no TLS where TLS is expected, and then no peer at all.
    std::string http = f.url();
    plataforma::fijar_variable("ONDIVOX_SERVICIO_URL",
                               "https://" + http.substr(http.find("://") + 3));
    for (auto& forma : formas(t.ruta() / "respuesta")) {
        SCOPED_TRACE(std::string("tls ") + forma.nombre);
        EXPECT_EQ(mensaje([&] { forma.pedir("/api/voces", 5); }), SIN_CONEXION_SERVICIO);
    }
    // Plain HTTP must be back before the fake starts refusing. Otherwise the failed TLS handshake
    // could produce the same message and hide what the refusal does.
    plataforma::fijar_variable("ONDIVOX_SERVICIO_URL", http);
    f.rechazar();
    for (auto& forma : formas(t.ruta() / "respuesta")) {
        SCOPED_TRACE(forma.nombre);
        EXPECT_EQ(mensaje([&] { forma.pedir("/api/voces", 5); }), SIN_CONEXION_SERVICIO);
    }
}

// A listener whose queue is full: the system drops further attempts, so connecting runs out
// of time and the time-out of the call is what ends it.
TEST(Servicio, un_servidor_que_no_acepta_la_conexion_es_sin_conexion) {
    asio::io_context io;
    // Port 0 lets the system choose a free port, which is read back below through local_endpoint.
    // Nothing here ever accepts, so connections stay in the queue.
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    a.listen(0);
    auto destino = a.local_endpoint();
    // Keeps the sockets open until the test ends. Closing them could free places in the queue, and
    // the later calls might then connect.
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> llenos;
    bool lleno = false;
    // How many connections fit in a queue of length 0 depends on the system, so the loop tries
    // until one hangs, 64 times at most.
    for (int i = 0; i < 64 && !lleno; ++i) {
        auto s = std::make_unique<asio::ip::tcp::socket>(io);
        bool hecho = false;
        // The handler writes to a local of this turn. That holds because the loop stops at the
        // first connect left pending, and io must not run again after it.
        s->async_connect(destino, [&](const boost::system::error_code&) { hecho = true; });
        // Once run_for runs out of work the context counts as stopped, and without a restart the
        // next run_for would return at once with the connect unprocessed.
        io.restart();
        io.run_for(std::chrono::milliseconds(300));
        llenos.push_back(std::move(s));
        // A connect still open after 300 ms is taken as the sign of a full queue.
        lleno = !hecho;
    }
    ASSERT_TRUE(lleno) << "the queue never filled";

    ServicioFalso f;  // only for the variable it puts back at the end
    plataforma::fijar_variable("ONDIVOX_SERVICIO_URL",
                               "http://127.0.0.1:" + std::to_string(destino.port()));
    CarpetaTemporal t;
    for (auto& forma : formas(t.ruta() / "respuesta")) {
        SCOPED_TRACE(forma.nombre);
        auto inicio = std::chrono::steady_clock::now();
        // The same 0.5 s gives SERVICIO_TARDO when the peer accepted but stayed silent. Here the
        // time runs out while connecting, so the operator is told there is no connection.
        EXPECT_EQ(mensaje([&] { forma.pedir("/api/voces", 0.5); }), SIN_CONEXION_SERVICIO);
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
    }
}

// Each case is asked in both forms, because a download must report a failed status just as a JSON
// call does and must not leave the error body on disk as if it were audio.
TEST(Servicio, un_estado_que_no_es_200_muestra_su_detail_o_el_cuerpo_en_300_caracteres) {
    std::string largo;
    // These 400 characters take 800 bytes in UTF-8, so a limit counted in bytes would let through
    // only 150 of them instead of 300.
    for (int i = 0; i < 400; ++i) largo += "ñ";
    std::string pagina = ServicioFalso::pagina_502().cuerpo;
    // A shorter page would make the cut in its case below meaningless.
    ASSERT_GT(longitud(pagina), 300u);
    std::string sin_detail = R"({"error":"no existe","codigo":7})";
    // A detail that is text is shown bare, while a list or a number is shown as JSON. A body
    // without a detail field is shown itself, including an array that merely contains the word
    // "detail". Each invalid UTF-8 byte becomes one replacement character, so two bad bytes give
    // two. Status 201 counts as a failure too, since only 200 is success.
    struct {
        RespuestaFalsa respuesta;
        std::string esperado;
    } casos[] = {
        {ServicioFalso::fallo(500, "La voz pedida no existe."), "La voz pedida no existe."},
        {ServicioFalso::pagina_502(), cortar(pagina, 300)},
        {RespuestaFalsa::texto(sin_detail, 404, "application/json"), sin_detail},
        {ServicioFalso::fallo(400, largo), cortar(largo, 300)},
        {ServicioFalso::fallo(422, Json::array({Json{{"msg", "Field required"}}})),
         R"([{"msg": "Field required"}])"},
        {ServicioFalso::fallo(403, 7), "7"},
        {RespuestaFalsa::texto(R"(["detail"])", 500, "application/json"), R"(["detail"])"},
        {RespuestaFalsa::texto("Internal Server Error", 500), "Internal Server Error"},
        {RespuestaFalsa::texto("\xff\xfe Fallo", 500), "\xEF\xBF\xBD\xEF\xBF\xBD Fallo"},
        {ServicioFalso::fallo(201, "Creado."), "Creado."},
        {ServicioFalso::sin_datos("no hay saludos"), "SIN_DATOS: no hay saludos"},
    };
    ServicioFalso f;
    CarpetaTemporal t;
    for (auto& c : casos) {
        f.en("/api/redactar", c.respuesta);
        for (auto& forma : formas(t.ruta() / "respuesta")) {
            SCOPED_TRACE(std::string(forma.nombre) + " " + std::to_string(c.respuesta.estado));
            EXPECT_EQ(mensaje([&] { forma.pedir("/api/redactar", 5); }), c.esperado);
            EXPECT_FALSE(std::filesystem::exists(t.ruta() / "respuesta"));
        }
    }
}

TEST(Servicio, una_respuesta_200_que_no_es_json_es_un_fallo_generico) {
    ServicioFalso f;
    f.en("/api/voces", RespuestaFalsa::texto("<html>hola</html>"));
    // With status 200 the body is not shown to the operator: it fails as JSON and surfaces as a
    // generic error.
    EXPECT_EQ(mensaje([] { srv("/api/voces"); }).rfind("(genérico)", 0), 0u);
}

TEST(Servicio, la_descarga_guarda_los_bytes_tal_cual_y_una_cortada_no_deja_nada) {
    ServicioFalso f;
    CarpetaTemporal t;
    auto destino = t.ruta() / "voz.mp3";
    // Over 6 MiB, and 5 bytes past a round size, so the last piece of the transfer is a partial
    // one.
    std::string grande(6 * 1024 * 1024 + 5, '\0');
    // Runs through the values 0 to 252, among them zero bytes, line ends and bytes above 127,
    // which text handling would damage.
    for (size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i * 7 % 253);
    f.audio(grande);
    srv_descargar("/api/tts", Json{{"texto", "Hola"}}, destino);
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary.
    EXPECT_TRUE(leer(destino) == grande);

    // The destination still holds the good download from above, so the check below also shows that
    // a broken transfer does not leave the earlier file in place.
    f.en("/api/tts", ServicioFalso::audio_cortado(grande));
    EXPECT_EQ(mensaje([&] {
                  srv_descargar("/api/tts", Json{{"texto", "Hola"}}, destino);
              }).rfind("(genérico)", 0),
              0u);
    EXPECT_FALSE(std::filesystem::exists(destino));
}

TEST(EquipoId, sale_de_la_mac_el_nodo_y_la_arquitectura) {
    // 00:1A:2B:3C:4D:5E is 112394521950: the text 112394521950-ESTUDIO-1-AMD64.
    EXPECT_EQ(equipo_id(0x001A2B3C4D5EULL, "ESTUDIO-1", "AMD64"),
              "2f914133b8ba27530e7628877a8bc956");
    // Without arguments the identifier must come from this machine's own three values, in the same
    // order.
    EXPECT_EQ(equipo_id(), equipo_id(plataforma::direccion_mac(), plataforma::nombre_nodo(),
                                     plataforma::arquitectura()));
    EXPECT_TRUE(Regex("[0-9a-f]{32}").completa(equipo_id()));
}

// The third text has 56 bytes: with the padding byte and the 8-byte length it needs 65, so the
// padding spills into a second block. The empty text never enters the loop below, which checks
// finishing with nothing added.
TEST(EquipoId, el_resumen_coincide_con_los_vectores_conocidos_tambien_por_trozos) {
    struct {
        std::string datos, resumen;
    } casos[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (auto& c : casos) {
        EXPECT_EQ(sha256_hex(c.datos), c.resumen) << c.datos.size();
        Sha256 s;  // in uneven pieces that straddle the 64-byte blocks
        // Piece sizes run 1, 4, 13, 40, 20, 61 and so on. The + 1 keeps a size from being 0, which
        // would loop for ever, and substr shortens the last piece. The index advances by the old
        // size before the new one is computed.
        for (size_t i = 0, n = 1; i < c.datos.size(); i += n, n = n * 3 % 101 + 1)
            s.agregar(std::string_view(c.datos).substr(i, n));
        EXPECT_EQ(s.terminar_hex(), c.resumen) << c.datos.size();
    }
}

}  // namespace
}  // namespace ondivox::pruebas
