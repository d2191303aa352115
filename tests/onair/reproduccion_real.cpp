// Local playout through the system's real sound output: a private PulseAudio server with a
// null sink on Linux, where a copy of paplay stands in for the playout program.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/errores.h"
#include "onair/atenuador.h"
#include "onair/reproduccion_local.h"
#include "platform/audio.h"
#include "platform/sistema.h"
#include "sonido_privado.h"

namespace ondivox {
namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;
using pruebas::SonidoPrivado;

#define SIN_SERVIDOR_SE_SALTA(s) \
    if (!(s).motivo().empty()) GTEST_SKIP() << "Se salta: " << (s).motivo()

// The stand-in's session, by its pid.
plataforma::SesionAudio* sesion_de(plataforma::Mezclador& m, int pid) {
    for (auto* s : m.sesiones())
        if (s->pid() == pid) return s;
    return nullptr;
}

double media(const std::vector<double>& v, size_t desde, size_t hasta) {
    double s = 0;
    for (size_t i = desde; i < hasta; ++i) s += v[i];
    return s / double(hasta - desde);
}

TEST(ReproduccionReal, un_archivo_que_no_se_puede_reproducir_lo_dice) {
    pruebas::CarpetaTemporal tmp;
    pruebas::escribir(tmp.ruta() / "roto.mp3", std::string(5000, 'x'));
    for (auto ruta : {tmp.ruta() / "no-existe.mp3", tmp.ruta() / "roto.mp3"}) {
        try {
            reproducir_local(ruta);
            ADD_FAILURE() << ruta << " se reprodujo";
        } catch (const ErrorUsuario& e) {
            std::string m = e.what();
            EXPECT_TRUE(m.starts_with(plataforma::PREFIJO_FALLO_REPRODUCCION)) << m;
            EXPECT_GT(m.size(), std::string(plataforma::PREFIJO_FALLO_REPRODUCCION).size() + 3)
                << m;
        }
    }
}

// The sound libraries mapped into this process.
std::string sonido_mapeado() {
    std::string r;
    for (const char* b : {"libmpg123.so.0", "libpulse.so.0", "libpulse-simple.so.0"})
        if (pruebas::leer("/proc/self/maps").find(std::string("/") + b) != std::string::npos)
            r += std::string(r.empty() ? "" : " ") + b;
    return r;
}

// Stations that never play here never load them: the mixer loads libpulse, a playback all.
TEST(ReproduccionReal, las_bibliotecas_de_sonido_se_cargan_al_primer_uso) {
    if (!pruebas::salida_pulse()) GTEST_SKIP() << "Se salta: las bibliotecas son las de Linux";
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, where nothing played
    EXPECT_EXIT(
        {
            std::string visto = "[" + sonido_mapeado() + "] ";
            try {
                plataforma::abrir_mezclador()->sesiones();
            } catch (const plataforma::FalloAudio&) {
            }
            visto += "[" + sonido_mapeado() + "] ";
            {
                pruebas::CarpetaTemporal tmp;
                pruebas::escribir(tmp.ruta() / "roto.mp3", std::string(5000, 'x'));
                try {
                    plataforma::reproducir_archivo(tmp.ruta() / "roto.mp3", "prueba");
                } catch (const plataforma::FalloAudio&) {
                }
            }
            visto += "[" + sonido_mapeado() + "]";
            std::fputs(visto.c_str(), stderr);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        // libpulse brings libmpg123 along itself (through libsndfile) on some systems.
        "^\\[\\] \\[(libmpg123.so.0 )?libpulse.so.0\\] "
        "\\[libmpg123.so.0 libpulse.so.0 libpulse-simple.so.0\\]$");
}

// An MP3 of silence: mono frames of 128 kbit/s at 44.1 kHz whose side information is all
// zero, so any decoder plays them as silence; 40 frames are 1.045 s.
std::string silencio_mp3(int tramas) {
    std::string trama(417, '\0');
    trama[0] = '\xFF';
    trama[1] = '\xFB';
    trama[2] = '\x90';
    trama[3] = '\xC0';
    std::string r;
    for (int i = 0; i < tramas; ++i) r += trama;
    return r;
}

bool bajo_wine() {
    return plataforma::variable("WINEPREFIX").has_value();
}

// The system's own output, whatever it is: Windows' MCI, or the sound server on Linux.
TEST(ReproduccionReal, un_mp3_suena_hasta_el_final_en_la_salida_del_sistema) {
    std::optional<SonidoPrivado> s;
    if (pruebas::salida_pulse()) {
        s.emplace();
        SIN_SERVIDOR_SE_SALTA(*s);
    }
    pruebas::CarpetaTemporal tmp;
    pruebas::escribir(tmp.ruta() / "silencio.mp3", silencio_mp3(40));
    auto inicio = Reloj::now();
    try {
        reproducir_local(tmp.ruta() / "silencio.mp3");
    } catch (const ErrorUsuario& e) {
        if (bajo_wine())
            GTEST_SKIP() << "Se salta en Wine: sin salida de sonido ni MP3 en MCI (" << e.what()
                         << ")";
        FAIL() << e.what();
    }
    double dura = std::chrono::duration<double>(Reloj::now() - inicio).count();
    EXPECT_GT(dura, 0.95);
    EXPECT_LT(dura, 6.0);  // an idle null sink may hold a new stream back for 2 s
}

TEST(ReproduccionReal, la_lista_del_mezclador_del_sistema) {
    std::optional<SonidoPrivado> s;
    if (pruebas::salida_pulse()) {
        s.emplace();
        SIN_SERVIDOR_SE_SALTA(*s);
    }
    Atenuador a;
    try {
        auto l = a.lista();
        EXPECT_TRUE(std::is_sorted(l.begin(), l.end()));
        EXPECT_EQ(std::adjacent_find(l.begin(), l.end()), l.end());
    } catch (const ErrorUsuario& e) {
        std::string m = e.what();
        EXPECT_TRUE(m.starts_with(plataforma::PREFIJO_FALLO_MEZCLADOR)) << m;
        if (bajo_wine()) GTEST_SKIP() << "Se salta en Wine: sin sesiones de audio (" << m << ")";
        FAIL() << m;
    }
}

TEST(ReproduccionReal, la_voz_llega_a_la_salida_y_dura_lo_que_el_archivo) {
    SonidoPrivado s;
    SIN_SERVIDOR_SE_SALTA(s);
    auto voz = pruebas::voz_mp3(s.carpeta(), "voz", 1.0);
    if (!voz) GTEST_SKIP() << "Se salta: lame no está instalado";
    s.grabar();
    auto inicio = Reloj::now();
    reproducir_local(*voz);
    double dura = std::chrono::duration<double>(Reloj::now() - inicio).count();
    EXPECT_GT(dura, 0.95);
    EXPECT_LT(dura, 3.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto n = pruebas::niveles(s.grabado());
    // The tone's level (about 0.32 of full scale) for about a second, as it was written.
    long con_voz = std::count_if(n.begin(), n.end(), [](double v) { return v > 0.2; });
    EXPECT_GT(con_voz, 85) << n.size();
    EXPECT_LT(con_voz, 115) << n.size();
    EXPECT_LT(*std::max_element(n.begin(), n.end()), 0.45);
}

TEST(ReproduccionReal, el_programa_sigue_las_rampas_y_vuelve_y_la_voz_propia_nunca_se_baja) {
    SonidoPrivado s;
    SIN_SERVIDOR_SE_SALTA(s);
    auto pid = s.programa_de_emision("zararadio", 30);
    ASSERT_TRUE(pid);
    auto m = plataforma::abrir_mezclador();
    plataforma::SesionAudio* zara = nullptr;
    ASSERT_TRUE(pruebas::esperar_que([&] { return (zara = sesion_de(*m, *pid)) != nullptr; }));
    EXPECT_EQ(zara->proceso(), "zararadio");
    ASSERT_TRUE(zara->fijar_volumen(0.8));
    ASSERT_NEAR(*zara->volumen(), 0.8, 0.001);
    Atenuador a;
    EXPECT_EQ(a.lista(), std::vector<std::string>{"zararadio"});

    // The stand-in's volume as another client of the server sees it, while the ramps run.
    std::atomic<bool> fin{false};
    std::vector<std::pair<double, double>> visto;  // seconds since the start, volume
    auto inicio = Reloj::now();
    std::thread observador([&] {
        auto otro = plataforma::abrir_mezclador();
        auto* z = sesion_de(*otro, *pid);
        while (!fin && z) {
            if (auto v = z->volumen())
                visto.emplace_back(std::chrono::duration<double>(Reloj::now() - inicio).count(),
                                   *v);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    s.grabar();
    auto grabando = Reloj::now();
    auto desde_grabar = [&] {
        return std::chrono::duration<double>(Reloj::now() - grabando).count();
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Json conf = {{"programa", "otro"}, {"proceso", "ZARA"}};
    auto t0 = Reloj::now();
    a.bajar(25, conf);
    double bajada = std::chrono::duration<double>(Reloj::now() - t0).count();
    double bajado = desde_grabar();
    EXPECT_NEAR(*zara->volumen(), 0.2, 0.001);
    // Only the lowered music for a while, to be measured at the sink.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));

    // A voice of our own that plays while the test route ducks the engine's own name: the
    // engine's stream is never lowered, matched by its pid.
    auto voz = pruebas::voz_mp3(s.carpeta(), "voz", 1.5);
    std::optional<double> propia;
    if (voz) {
        std::thread sonando([&] { reproducir_local(*voz); });
        auto m2 = plataforma::abrir_mezclador();
        plataforma::SesionAudio* mia = nullptr;
        EXPECT_TRUE(pruebas::esperar_que(
            [&] { return (mia = sesion_de(*m2, plataforma::pid_propio())) != nullptr; }));
        std::string nombre = mia ? mia->proceso() : "";
        a.bajar(0, Json{{"proceso", nombre}});
        if (mia) propia = mia->volumen();
        a.subir();
        sonando.join();
        EXPECT_FALSE(nombre.empty());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t0 = Reloj::now();
    a.subir();
    double subida = std::chrono::duration<double>(Reloj::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fin = true;
    observador.join();

    if (voz) {
        EXPECT_NEAR(propia.value_or(0), 1.0, 0.001);
    }
    EXPECT_NEAR(*zara->volumen(), 0.8, 0.001);
    EXPECT_EQ(a.activos_en_vigor(), 0);
    EXPECT_GE(bajada, 0.35);
    EXPECT_LT(bajada, 1.0);
    EXPECT_GE(subida, 0.60);
    EXPECT_LT(subida, 1.3);
    // The ramps pass through the values between, down and then up.
    long entre = std::count_if(visto.begin(), visto.end(),
                               [](auto& p) { return p.second > 0.25 && p.second < 0.75; });
    EXPECT_GE(entre, 4) << visto.size();
    double minimo = 1;
    for (auto& [t, v] : visto) minimo = std::min(minimo, v);
    EXPECT_NEAR(minimo, 0.2, 0.001);

    // What the sink heard: a quarter of the music's amplitude while ducked (linear, not the
    // server's cubic scale), the whole of it again afterwards.
    auto n = pruebas::niveles(s.grabado());
    ASSERT_GT(n.size(), 100u);
    // Windows of 10 ms from the start of the recording, well inside each stretch.
    double antes = media(n, 5, 25);
    double despues = media(n, n.size() - 20, n.size() - 2);
    auto ventana = static_cast<size_t>(bajado * 100);
    double abajo = media(n, ventana + 10, ventana + 30);
    EXPECT_GT(antes, 0.2);
    EXPECT_NEAR(despues / antes, 1.0, 0.05);
    EXPECT_NEAR(abajo / antes, 0.25, 0.04) << abajo << " " << antes;
}

TEST(ReproduccionReal, dos_voces_a_la_vez_suenan_una_tras_otra) {
    SonidoPrivado s;
    SIN_SERVIDOR_SE_SALTA(s);
    auto voz = pruebas::voz_mp3(s.carpeta(), "voz", 1.0);
    if (!voz) GTEST_SKIP() << "Se salta: lame no está instalado";
    auto pid = s.programa_de_emision("zararadio", 30);
    ASSERT_TRUE(pid);
    auto m = plataforma::abrir_mezclador();
    plataforma::SesionAudio* zara = nullptr;
    ASSERT_TRUE(pruebas::esperar_que([&] { return (zara = sesion_de(*m, *pid)) != nullptr; }));
    // Below the voice's level, so the two can be told apart at the sink.
    ASSERT_TRUE(zara->fijar_volumen(0.5));
    s.grabar();
    Json conf = {{"programa", "zararadio"}};
    Atenuador a;
    auto inicio = Reloj::now();
    std::thread v1([&] { reproducir_atenuado(*voz, 0, conf, a); });
    std::thread v2([&] { reproducir_atenuado(*voz, 0, conf, a); });
    v1.join();
    v2.join();
    double dura = std::chrono::duration<double>(Reloj::now() - inicio).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NEAR(*zara->volumen(), 0.5, 0.001);
    // Two voices of a second each, with the ramps around each one.
    EXPECT_GT(dura, 2 * (1.0 + 0.35 + 0.6) - 0.05);
    // The music is silenced while they play: what the sink heard at the voice's level is one
    // voice at a time, never the two together, for about two seconds.
    auto n = pruebas::niveles(s.grabado());
    long con_voz = std::count_if(n.begin(), n.end(), [](double v) { return v > 0.2 && v < 0.45; });
    long juntas = std::count_if(n.begin(), n.end(), [](double v) { return v >= 0.45; });
    EXPECT_GT(con_voz, 180);
    EXPECT_LT(con_voz, 230);
    EXPECT_EQ(juntas, 0);
}

}  // namespace
}  // namespace ondivox
