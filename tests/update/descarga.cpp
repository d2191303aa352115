// The download of an offer and the update worker.
#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/lectura.h"
#include "core/tiempo.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/servidor_falso.h"
#include "tests/fakes/tuneles.h"
#include "tests/update/comun.h"
#include "update/actualizaciones.h"
#include "update/parche.h"

namespace ondivox {
namespace {

namespace fs = std::filesystem;
using namespace pruebas;

// Expected when the digest of the received bytes differs from the offer's, whether they are other
// bytes or too few.
constexpr const char* DANADO =
    "El archivo llegó dañado (la huella no coincide). Vuelve a intentarlo.";

// Returns the message of the exception, or an empty string if nothing was thrown. An unexpected
// success thus fails the comparison with the expected message instead of passing unnoticed.
std::string error_de(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The content depends on the position alone, so it is the same on every run and a shorter result
// is a prefix of a longer one. For example, byte 1 is 7919 / 32 = 247 in whole numbers.
std::string bytes_de_prueba(size_t n) {
    std::string r(n, '\0');
    for (size_t i = 0; i < n; ++i) r[i] = static_cast<char>((i * 7919) >> 5);
    return r;
}

// The maker's download server: https on "servicio.prueba", reached through a proxy's tunnel
// to a plain fake on loopback, trusted through the test authority. Linux only.
class DescargaSegura : public ::testing::Test {
  protected:
    // The order of these members matters: each takes the port of an earlier one, from the origin
    // to the TLS end, the tunnel proxy and the proxy variable. Destruction runs in reverse, so
    // nothing loses the server it forwards to while still alive.
    ServidorFalso origen;
    TunelTls tls{origen.puerto()};
    ProxyTuneles tuneles{tls.puerto()};
    Variable autoridad{"SSL_CERT_FILE", autoridad_de_pruebas().string()};
    Variable proxy{"https_proxy", "http://127.0.0.1:" + std::to_string(tuneles.puerto())};
    // Both spellings are unset because an exception list inherited from the machine could make
    // requests bypass the proxy, and the test host name exists only behind it.
    Variable sin_excepciones{"no_proxy", std::nullopt}, sin_excepciones2{"NO_PROXY", std::nullopt};
    Variable dominios{"ONDIVOX_ACTUALIZACION_DOMINIOS", "prueba"};
    EstadoLimpio limpio;
    AlmacenDePrueba almacen;

    std::vector<fs::path> en_carpeta() {
        std::vector<fs::path> r;
        // With the error code, a folder that does not exist yet gives an empty list instead of an
        // exception.
        std::error_code ec;
        for (auto& e : fs::directory_iterator(act_dir(), ec)) r.push_back(e.path().filename());
        return r;
    }
};

TEST_F(DescargaSegura, por_trozos_con_su_huella_y_sin_volver_a_bajar_lo_que_ya_esta) {
    // 525,288 bytes: two blocks of 262,144 and a remainder of 1,000, so the last piece is a
    // partial one.
    std::string bytes = bytes_de_prueba(262144 * 2 + 1000);
    origen.en("GET", "/d/p", RespuestaFalsa::texto(bytes, 200, "application/octet-stream"));
    Json a = oferta("parche", "6.7", bytes, "https://servicio.prueba/d/p");
    a["tam"] = 5;  // the reply's length wins
    fs::path r = act_descargar(a);
    EXPECT_EQ(r, act_dir() / "Ondivox-6.7.parche");
    EXPECT_EQ(leer(r), bytes);
    // The final name is the sole entry, so a finished download leaves no temporary file beside it.
    EXPECT_EQ(en_carpeta(), std::vector<fs::path>{"Ondivox-6.7.parche"});
    Json pub = act_publico();
    EXPECT_EQ(pub["progreso"], bytes.size());
    EXPECT_EQ(pub["total"], bytes.size());
    ASSERT_EQ(origen.cuantas(), 1u);
    EXPECT_EQ(origen.peticiones()[0].cabecera("user-agent"), std::string("Ondivox/") + VERSION);

    // The file is already there with the right digest, so the same path comes back and the request
    // count stays at one.
    EXPECT_EQ(act_descargar(a), r);
    EXPECT_EQ(origen.cuantas(), 1u);
}

TEST_F(DescargaSegura, lo_que_llega_mal_se_borra) {
    std::string bytes = bytes_de_prueba(300000);
    std::string mitad = bytes.substr(0, bytes.size() / 2);
    // Cut off half-way but ended cleanly: only the digest can tell.
    RespuestaFalsa cortada;
    cortada.cabeceras = {{"Transfer-Encoding", "chunked"}};
    char largo[32];
    // A chunk starts with its size in hexadecimal: half of 300,000 is 150,000, written as 249f0.
    // The zero-sized chunk that follows ends the body correctly, so HTTP itself reports no error.
    std::snprintf(largo, sizeof largo, "%zx\r\n", mitad.size());
    cortada.cuerpo = largo + mitad + "\r\n0\r\n\r\n";
    RespuestaFalsa colgada = RespuestaFalsa::texto(bytes);
    colgada.cabeceras = {{"Content-Length", std::to_string(bytes.size() * 2)}};
    struct Caso {
        const char* que;
        RespuestaFalsa respuesta;
        // The expected start of the message. The last case ends in a colon because the transport's
        // own explanation follows and is not fixed.
        std::string error;
    } casos[] = {
        {"otros bytes", RespuestaFalsa::texto(bytes_de_prueba(1000)), DANADO},
        {"cortada a la mitad", cortada, DANADO},
        {"no encontrado", RespuestaFalsa::texto("no está", 404),
         "El servidor respondió 404 al descargar."},
        {"conexión cortada", RespuestaFalsa::cortar(), "No se pudo descargar la actualización: "},
    };
    for (auto& c : casos) {
        origen.en("GET", "/d/i", c.respuesta);
        Json a = oferta("instalador", "6.8", bytes, "https://servicio.prueba/d/i");
        std::string e = error_de([&] { act_descargar(a); });
        // rfind with position 0 can match only at the start, so this is a prefix test. The empty
        // string from error_de gives npos and fails.
        EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.que << ": " << e;
        EXPECT_EQ(en_carpeta(), std::vector<fs::path>{}) << c.que;
    }
}

TEST_F(DescargaSegura, cada_redireccion_pasa_la_regla_del_origen) {
    std::string bytes = "contenido";
    RespuestaFalsa dentro = RespuestaFalsa::texto("", 302);
    dentro.cabeceras = {{"Location", "https://servicio.prueba/d/final"}};
    origen.en("GET", "/d/dentro", dentro);
    origen.en("GET", "/d/final", RespuestaFalsa::texto(bytes));
    // A redirection within the permitted domain is followed, and the digest is that of the final
    // content, not of the empty redirect reply.
    EXPECT_EQ(
        leer(act_descargar(oferta("parche", "6.7", bytes, "https://servicio.prueba/d/dentro"))),
        bytes);

    // Four ways to leave the permitted origin: a host that merely begins with the permitted name,
    // a numeric address, an explicit port and plain http.
    for (std::string fuera :
         {"https://servicio.prueba.otro.com/d/final", "https://127.0.0.1/d/final",
          "https://servicio.prueba:8443/d/final", "http://servicio.prueba/d/final"}) {
        RespuestaFalsa r = RespuestaFalsa::texto("", 301);
        r.cabeceras = {{"Location", fuera}};
        origen.en("GET", "/d/fuera", r);
        size_t antes = origen.cuantas();
        std::string e = error_de([&] {
            act_descargar(oferta("instalador", "6.8", bytes, "https://servicio.prueba/d/fuera"));
        });
        EXPECT_EQ(e.rfind("No se pudo descargar la actualización: ", 0), 0u) << fuera << ": " << e;
        EXPECT_EQ(origen.cuantas(), antes + 1) << fuera;  // the redirection itself, nothing after
    }
}

// Fixture for the update worker without a TLS server. Tests put the download in place with poner,
// call act_iniciar and follow the public state, which the worker changes from its own thread.
class Trabajo : public ::testing::Test {
  protected:
    // Stores the file under the name its download would have and publishes the offer under the
    // lock. Since the digest matches, the worker goes straight to installing. It has to be called
    // before act_iniciar, which needs an offer.
    void poner(const Json& a, const std::string& bytes, const std::string& nombre) {
        escribir(act_dir() / nombre, bytes);
        std::lock_guard g(ACT_LOCK);
        ACT.info = a;
    }
    Json estado() { return act_publico(); }
    EstadoLimpio limpio;
    AlmacenDePrueba almacen;
    CarpetaTemporal tmp;
};

TEST_F(Trabajo, un_archivo_fuera_de_los_dominios_no_se_pide_y_uno_ya_bajado_no_se_vuelve_a_pedir) {
    ServidorFalso f;
    Json a = oferta("parche", "6.7", "x", f.url() + "/p");
    EXPECT_EQ(
        error_de([&] { act_descargar(a); }).rfind("No se pudo descargar la actualización: ", 0),
        0u);
    EXPECT_EQ(f.cuantas(), 0u);
    escribir(act_dir() / "Ondivox-6.7.parche", "x");
    // The offer's address is still a forbidden one, yet the call succeeds: a matching file on disk
    // is accepted before the origin is considered.
    EXPECT_EQ(act_descargar(a), act_dir() / "Ondivox-6.7.parche");
    EXPECT_EQ(f.cuantas(), 0u);
}

TEST_F(Trabajo, el_instalador_arranca_con_sus_cuatro_parametros_y_a_los_90_s_avisa) {
    TiempoDePrueba t;
    fs::path notas = tmp.ruta() / "instalador.txt";
    Variable ventana("ONDIVOX_PRUEBA_VENTANA", notas.string());
    // A test program plays the installer. It writes its arguments to the file named by the
    // variable above, one per line, and closes the list with "--".
    std::string programa = leer(ONDIVOX_NAVEGADOR_FALSO);
    poner(oferta("instalador", "6.9", programa), programa, "Ondivox-Instalador-6.9.exe");
    act_iniciar();
    // Waiting for the closing mark prevents the comparison below from reading a half-written list.
    ASSERT_TRUE(esperar_que([&] { return leer(notas).find("--\n") != std::string::npos; }));
    EXPECT_EQ(leer(notas), "/SILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/ACTUALIZAR\n--\n");
    // The worker has to be asleep on the test clock before time is moved. Advancing earlier would
    // start its 90 seconds later than the test assumes.
    ASSERT_TRUE(t.reloj.esperar_dormidos(1));
    EXPECT_EQ(estado()["estado"], "instalador");
    t.reloj.avanzar(89);
    EXPECT_EQ(estado()["estado"], "instalador");
    t.reloj.avanzar(1);
    ASSERT_TRUE(esperar_que([&] { return estado()["estado"] == ""; }));
    EXPECT_EQ(
        estado()["error"],
        "No se instaló: acepta el aviso de Windows (Sí) para actualizar. Pulsa «Reintentar».");
    EXPECT_NE(leer(act_dir() / "registro.txt").find(" instalador 6.9\n"), std::string::npos);
}

TEST_F(Trabajo, un_parche_bajado_se_instala_y_reinicia_y_uno_que_no_corresponde_se_anota) {
    // Atomic because the restart hook runs on the worker's thread while the test reads the
    // counter.
    std::atomic<int> reinicios{0};
    REINICIO_TRAS_PARCHE = [&] { ++reinicios; };
    fs::path zip = tmp.ruta() / "p.zip";
    escribir_zip(zip, parche_completo());
    std::string bytes = leer(zip);
    poner(oferta("parche", VERSION_NUEVA, bytes), bytes, "Ondivox-" + VERSION_NUEVA + ".parche");
    act_iniciar();
    // Hashing and unpacking a whole engine body is slow under the sanitizers.
    constexpr auto instalar = std::chrono::seconds(90);
    ASSERT_TRUE(esperar_que([&] { return estado()["estado"] == "reiniciando"; }, instalar))
        << estado();
    EXPECT_EQ(reinicios, 1);
    EXPECT_EQ(leer(parche_dir() / "ui.html"), "<html>página del parche</html>");

    {
        std::lock_guard g(ACT_LOCK);
        // The state is still "reiniciando", and a start during a running update does nothing, so
        // it is cleared by hand before the second patch.
        ACT.estado.clear();
    }
    auto otra = parche_completo();
    // Entry 0 is parche.json. It says 6.9 while the offer below says 6.9.1; the digest is taken
    // from the new archive, so the version check is what fails.
    otra[0].datos = meta_parche("6.9");
    escribir_zip(zip, otra);
    bytes = leer(zip);
    poner(oferta("parche", "6.9.1", bytes), bytes, "Ondivox-6.9.1.parche");
    act_iniciar();
    // An empty state alone could also be seen before the worker has begun, so the error text is
    // awaited as well.
    ASSERT_TRUE(
        esperar_que([&] { return estado()["estado"] == "" && estado()["error"] != ""; }, instalar));
    EXPECT_EQ(estado()["error"], "El parche no corresponde a esta versión del programa.");
    EXPECT_EQ(reinicios, 1);
    EXPECT_NE(leer(act_dir() / "registro.txt")
                  .find(" error: El parche no corresponde a esta versión del programa.\n"),
              std::string::npos);
}

TEST_F(Trabajo, el_bucle_borra_un_parche_viejo_y_revisa_a_los_8_s) {
    TiempoDePrueba t;
    ServidorFalso punto;
    punto.en("GET", "/a", RespuestaFalsa::json(Json{{"ok", true}, {"hay", false}}));
    Variable url("ONDIVOX_ACTUALIZACION_URL", punto.url() + "/a");
    Variable sin_parche("ONDIVOX_PARCHE", std::nullopt);
    struct Caso {
        const char* version;
        bool en_un_parche;  // this process runs a patch
        // A stored patch goes if it is not newer than the running program, and "no" counts as
        // version zero. The last case has the same version as the first but stays, because the
        // process is itself running a patch.
        bool queda;
    } casos[] = {{VERSION, false, false},
                 {"6.0", false, false},
                 {"no", false, false},
                 {ONDIVOX_VERSION_NUEVA, false, true},
                 {VERSION, true, true}};
    for (auto& c : casos) {
        std::optional<Variable> en_parche;
        if (c.en_un_parche) en_parche.emplace("ONDIVOX_PARCHE", ONDIVOX_VERSION_NUEVA);
        escribir(parche_dir() / "parche.json", meta_parche(c.version));
        size_t antes = punto.cuantas();
        Bucle b = hilo_actualizaciones();
        // The cleaning comes before the loop's first sleep. Once it sleeps, the folder can be
        // checked without a race and no request has gone out yet.
        ASSERT_TRUE(t.reloj.esperar_dormidos(1));
        EXPECT_EQ(fs::exists(parche_dir()), c.queda) << c.version;
        EXPECT_EQ(punto.cuantas(), antes);
        t.reloj.avanzar(8);
        ASSERT_TRUE(esperar_que([&] { return punto.cuantas() == antes + 1; })) << c.version;
        // The loop is stopped before the folder is removed and the next case begins, so two loops
        // do not share the clock or the patch folder.
        b.detener();
        std::error_code ec;
        fs::remove_all(parche_dir(), ec);
    }
}

}  // namespace
}  // namespace ondivox
