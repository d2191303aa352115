// The section scheduler: which slots its passes take and drop, and the loop with its workers in
// virtual time, through the dispatcher to the simulated RadioBoss.
#include "sections/programacion.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/almacen.h"
#include "core/configuracion.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/rutas.h"
#include "core/tiempo.h"
#include "sections/cerrojo_justo.h"
#include "sections/estado_prog.h"
#include "tests/fakes/carpeta_temporal.h"
#include "tests/fakes/conduccion.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/fakes/hora_estacion.h"
#include "tests/fakes/radioboss_simulado.h"
#include "tests/fakes/servicio_falso.h"

namespace ondivox::pruebas {
namespace {

using V = std::vector<std::string>;

Json a_las(std::initializer_list<const char*> horas, Json extra = Json::object()) {
    Json s = {{"activo", true}, {"horario", {{"horas", Json::array()}}}, {"modo", "entre"}};
    for (const char* h : horas) s["horario"]["horas"].push_back(h);
    s.update(extra);
    return s;
}

class Programacion : public ::testing::Test {
  protected:
    Programacion() { ir_a_la_hora(tiempo.reloj, 7, 0); }
    void a_las_hh(int hh, int mm, double ss) {
        Momento n = now();
        tiempo.reloj.avanzar(n.inicio_del_dia().mas(hh * 3600.0 + mm * 60 + ss).t - n.t);
    }
    // One pass now; the sections it would start.
    V pasada(const Json& ajustes) {
        V r;
        ciclo_programacion(ajustes, now(),
                           [&](const std::string& s, const Json&) { r.push_back(s); });
        return r;
    }
    static Json historial() { return leer_json("historial", Json::array()); }

    EstadoLimpio limpio;
    AlmacenDePrueba almacen;
    TiempoDePrueba tiempo;
};

TEST_F(Programacion, cada_franja_se_toma_una_vez_en_sus_ocho_segundos_en_el_orden_guardado) {
    Json c = {
        {"programacion",
         {{"frase", a_las({"08:00"})},
          {"hora", a_las({"08:00"})},  // not a section
          {"avisos", a_las({"08:00"}, {{"activo", false}})},
          {"clima", a_las({"08:00"}, {{"pausas", {{{"desde", "07:55"}, {"hasta", "08:05"}}}}})},
          {"efemerides", a_las({"08:00", "09:00"})}}}};
    a_las_hh(7, 59, 59);
    EXPECT_EQ(pasada(c), V{});
    a_las_hh(8, 0, 3);
    EXPECT_EQ(pasada(c), (V{"frase", "efemerides"}));
    EXPECT_EQ(pasada(c), V{});
    // The slot in the window was taken and dropped: it is not tried again either.
    EXPECT_EQ(PROG.copia().ultima.count("clima"), 1u);
    a_las_hh(8, 0, 8);
    EXPECT_EQ(pasada(c), V{});
    // Seen more than 8 s late, a slot passes without a trace.
    a_las_hh(9, 0, 9);
    EXPECT_EQ(pasada(c), V{});
    EXPECT_EQ(PROG.copia().ultima.at("efemerides").hhmm(), "08:00");
}

TEST_F(Programacion, una_franja_que_llega_con_la_seccion_aun_en_obra_o_en_cola_se_pierde) {
    Json c = {{"programacion",
               {{"frase",
                 {{"activo", true},
                  {"horario", {{"tipo", "intervalo"}, {"todo_dia", true}, {"cada_seg", 150}}}}}}}};
    V lanzadas;
    for (int i = 0; i < 6; ++i) {
        // Second and third slots: still queued, then still on the air.
        PROG.con([&](EstadoProg& p) {
            p.en_cola.clear();
            p.trabajando.clear();
            if (i == 1) p.en_cola.insert("frase");
            if (i == 2) p.trabajando.insert("frase");
        });
        a_las_hh(8, 0, 150.0 * i + 2);
        for (auto& s : pasada(c)) lanzadas.push_back(s + "@" + now().hhmmss());
    }
    EXPECT_EQ(lanzadas,
              (V{"frase@08:00:02", "frase@08:07:32", "frase@08:10:02", "frase@08:12:32"}));
}

TEST_F(Programacion, durante_un_turno_solo_de_temas_y_presentar_en_todo_turno) {
    guardar_json("personas", Json::array({{{"id", "p1"}, {"nombre", "Sara"}}}));
    Json turno = {{"persona_id", "p1"},
                  {"dias", {0, 1, 2, 3, 4, 5, 6}},
                  {"desde", "06:00"},
                  {"hasta", "12:00"},
                  {"solo_temas", true},
                  {"segmentos", {{"frase", true}, {"presentar", true}, {"clima", false}}}};
    Json c = {{"turnos", {{"activo", true}, {"lista", {turno}}}},
              {"programacion",
               {{"presentar", a_las({"08:00", "13:00"})},
                {"clima", a_las({"08:00", "13:00"})},
                {"frase", a_las({"08:00", "13:00"})},
                {"horoscopo", a_las({"08:00", "13:00"})}}}};
    a_las_hh(8, 0, 1);
    EXPECT_EQ(pasada(c), V{"frase"});
    c["turnos"]["lista"][0]["solo_temas"] = false;
    a_las_hh(8, 0, 2);
    EXPECT_EQ(pasada(c), V{});  // those slots are gone
    PROG.poner({});
    EXPECT_EQ(pasada(c), (V{"clima", "frase", "horoscopo"}));
    a_las_hh(13, 0, 1);  // no shift on air
    EXPECT_EQ(pasada(c), (V{"presentar", "clima", "frase", "horoscopo"}));
}

class ProgramacionEnElAire : public Programacion {
  protected:
    ProgramacionEnElAire() {
        guardar_cfg(rb.conf());
        // One-minute songs: a section waiting "entre" airs within a minute.
        std::vector<PistaSimulada> lista;
        for (int i = 0; i < 200; ++i)
            lista.push_back({"C:\\Musica\\" + std::to_string(i) + ".mp3", 60'000});
        rb.poner_lista(lista);
        rb.reproducir();
        servicio.en("/api/redactar", [&](const PeticionRecibida& p) {
            Json c = analizar_json(p.cuerpo).value_or(Json::object());
            std::lock_guard l(m);
            escritos.push_back({texto_de(c, "tipo"), ahora()});
            return ServicioFalso::redactado("Texto de " + texto_de(c, "tipo") + ".");
        });
    }
    ~ProgramacionEnElAire() override {
        parar();
        EXPECT_TRUE(hasta([] { return PROG.copia().cola == 0 && PENDIENTES.copia().empty(); }));
    }
    // Moves the clock only once every thread that should sleep does: the loop, the worker
    // holding the lock and each pending item's worker. Otherwise the loop's sleeps would carry
    // the clock on while a worker waits for a reply.
    bool hasta(const std::function<bool()>& listo, double limite_real = 60) {
        auto limite = std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(static_cast<long long>(limite_real * 1000));
        while (!listo() && std::chrono::steady_clock::now() < limite)
            avanzar_cuando_duerman(tiempo.reloj, [&] {
                size_t n = (bucle_vivo ? 1 : 0) + (PROG.copia().cola > 0 ? 1 : 0) +
                           PENDIENTES.copia().size();
                return std::max<size_t>(n, 1);
            });
        return listo();
    }
    void arrancar() {
        bucle = hilo_programacion();
        bucle_vivo = true;
    }
    void parar() {
        bucle.detener();
        bucle_vivo = false;
    }
    struct Escrito {
        std::string tipo;
        double t;
    };
    std::vector<Escrito> copia_escritos() {
        std::lock_guard l(m);
        return escritos;
    }

    ServicioFalso servicio;
    RadioBossSimulado rb;
    Bucle bucle;
    bool bucle_vivo = false;
    std::mutex m;  // guards escritos
    std::vector<Escrito> escritos;
};

TEST_F(ProgramacionEnElAire, dos_secciones_a_la_vez_salen_una_tras_otra_en_orden_de_llegada) {
    cambiar_cfg([](Json& c) {
        c["programacion"]["frase"] = a_las({"08:00"});
        c["programacion"]["cumple_artistas"] = a_las({"08:00"});
    });
    AUTO.con([](EstadoAuto& a) { a.ultima = 5; });
    a_las_hh(7, 59, 57);
    arrancar();
    // When the first section's item left the pending list: after `antes`, by `visto`.
    double antes = 0, visto = 0;
    auto programacion_pendiente = [] {
        return PENDIENTES.con([](auto& items) {
            for (auto& p : items)
                if (p->tipo == tipos::PROGRAMACION) return true;
            return false;
        });
    };
    ASSERT_TRUE(hasta([&] {
        bool hay = programacion_pendiente();
        if (hay && visto == 0) antes = ahora();
        if (!hay && antes > 0 && visto == 0) visto = ahora();
        return rb.disparos().size() == 2 && PROG.copia().cola == 0;
    }));

    auto e = copia_escritos();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].tipo, "frase");
    EXPECT_EQ(e[1].tipo, "cumple_artistas");
    auto d = rb.disparos();
    // The second is written only once the first has left the air, and 2 s more.
    ASSERT_GT(antes, d[0].t - 1);
    EXPECT_GE(e[1].t, antes + RESPIRO_SECCION);
    EXPECT_LE(e[1].t, visto + RESPIRO_SECCION + 1.5);
    EXPECT_LT(e[1].t, d[1].t);
    Json h = historial();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[1]["texto"], "[Frase del día] Texto de frase.");
    EXPECT_EQ(h[0]["texto"], "[Cumpleaños de artistas] Texto de cumple_artistas.");
    for (auto& x : h) {
        EXPECT_EQ(x["tipo"], "Programación");
        EXPECT_EQ(x["ok"], true) << x["error"];
    }
    // The announcer's interval starts over after the last one.
    EXPECT_GE(AUTO.copia().ultima, d[1].t);
    EXPECT_TRUE(PROG.copia().en_cola.empty());
}

TEST_F(ProgramacionEnElAire, sin_datos_nada_sale_nada_se_escribe_y_el_locutor_sigue_su_ritmo) {
    cambiar_cfg([](Json& c) {
        c["programacion"]["cumple_oyentes"] = a_las({"08:00"}, {{"lista", Json::array()}});
        c["programacion"]["futbol"] = a_las({"08:00"});
    });
    servicio.en("/api/redactar", ServicioFalso::sin_datos("no hay partidos hoy"));
    AUTO.con([](EstadoAuto& a) { a.ultima = 5; });
    a_las_hh(7, 59, 58);
    size_t antes = rb.pedidos().size();
    arrancar();
    ASSERT_TRUE(hasta([&] { return now().hhmmss() >= "08:00:10" && PROG.copia().cola == 0; }));
    EXPECT_EQ(PROG.copia().ultima.size(), 2u);
    parar();
    EXPECT_EQ(servicio.cuantas("/api/redactar"), 1u);  // the birthdays needed no writer
    EXPECT_EQ(servicio.cuantas("/api/tts"), 0u);
    // RadioBoss was asked nothing at all: only the now-playing reads of nobody.
    EXPECT_EQ(rb.pedidos().size(), antes);
    EXPECT_EQ(historial(), Json::array());
    EXPECT_EQ(AUTO.copia().ultima, 5);
}

TEST_F(ProgramacionEnElAire, un_fallo_queda_en_el_historial_y_suelta_la_cola) {
    servicio.en("/api/redactar", ServicioFalso::fallo(500, "Servicio caído."));
    AUTO.con([](EstadoAuto& a) { a.ultima = 5; });
    conducir(tiempo.reloj, [] {
        _emitir_seg_seguro("frase", {{"modo", "ahora_encima"}});
        return 0;
    });
    Json h = historial();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0], (Json{{"hora", h[0]["hora"]},
                          {"tipo", "Programación"},
                          {"texto", "[Frase del día]"},
                          {"modo", "Ya, sobre la música"},
                          {"ok", false},
                          {"error", "Servicio caído."}}));
    EXPECT_EQ(AUTO.copia().ultima, 5);
    EXPECT_EQ(PROG.copia().cola, 0);
    EXPECT_EQ(PROG_LOCK.ocupantes(), 0u);
}

// An item that never leaves the pending list holds the queue for an hour, no longer.
TEST_F(ProgramacionEnElAire, la_cola_espera_a_lo_sumo_una_hora_por_lo_pendiente) {
    auto atascado =
        Pendiente::crear(tipos::PROGRAMACION_MANUAL, "[Clima] x", "entre", std::nullopt, "");
    PENDIENTES.con([&](auto& items) { items.push_back(atascado); });
    double inicio = ahora();
    double fin = conducir(tiempo.reloj, [] {
        _emitir_seg_seguro("frase", {{"modo", "ahora_encima"}});
        return ahora();
    });
    EXPECT_GE(fin - inicio, ESPERA_PROGRAMACION + RESPIRO_SECCION);
    EXPECT_LE(fin - inicio, ESPERA_PROGRAMACION + RESPIRO_SECCION + 1.5);
    EXPECT_EQ(rb.disparos().size(), 1u);
    EXPECT_GE(AUTO.copia().ultima, fin);
    PENDIENTES.con([](auto& items) { items.clear(); });
}

}  // namespace
}  // namespace ondivox::pruebas
