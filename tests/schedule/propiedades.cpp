// A week walked minute by minute for random schedules and windows (fixed seeds), checked
// against a brute-force model built another way: every slot of every day laid out, every
// window unrolled onto the minutes of the week from the day it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "schedule/horarios.h"
#include "schedule/pausas.h"
#include "schedule/proxima_libre.h"
#include "tests/fakes/sanitizadores.h"
#include "tests/schedule/semana.h"

namespace ondivox {
namespace {

using pruebas::dicho;
using pruebas::LUNES;

// Index of a minute in the model week: day times 1440 plus minute of the day, with Monday as day
// 0. Tuesday 01:00 is 1500.
constexpr int MINUTOS_SEMANA = 7 * 1440;
constexpr int DIAS_MODELO = 60;  // slots laid out this far ahead

// Takes the generator's raw output modulo `k` instead of using a standard distribution, whose
// results may differ between libraries. The raw sequence of mt19937 is fixed, so a seed gives the
// same draws everywhere. `k` must be above zero.
struct Azar {
    std::mt19937 r;
    int n(int k) { return static_cast<int>(r() % static_cast<unsigned>(k)); }
    bool p(int porciento) { return n(100) < porciento; }
};

// With `una_cifra` the hour loses its leading zero: 570 gives "9:30" instead of "09:30". It makes
// a difference only before 10:00.
std::string hhmm(int minuto_del_dia, bool una_cifra = false) {
    char b[8];
    std::snprintf(b, sizeof b, una_cifra ? "%d:%02d" : "%02d:%02d", minuto_del_dia / 60,
                  minuto_del_dia % 60);
    return b;
}

// A `dias` value and the weekdays it really allows.
Json dias_al_azar(Azar& a, std::array<bool, 7>& permitido) {
    permitido.fill(true);
    // Null and an empty list both mean every day, so `permitido` stays full.
    if (a.p(30)) return a.p(50) ? Json() : Json::array();
    Json dias = Json::array();
    permitido.fill(false);
    for (int d = 0; d < 7; ++d)
        if (a.p(40)) {
            dias.push_back(d);
            permitido[d] = true;
        }
    // 7 and "3" go into the list but allow no day. If they are the only entries, the list is not
    // empty and nothing is allowed, not even day 3.
    if (a.p(20)) dias.push_back(7);
    if (a.p(20)) dias.push_back("3");
    // When no entry was drawn at all, the list is empty and means every day again.
    if (dias.empty()) permitido.fill(true);
    return dias;
}

// A list of windows and, for every minute of the week, the end of the first one holding it.
struct Ventanas {
    Json lista = Json::array();
    // An empty string marks a free minute.
    std::vector<std::string> fin = std::vector<std::string>(MINUTOS_SEMANA);
};

// Draws up to three windows on quarter hours and paints each one onto the week, so the model never
// has to work out whether a moment lies inside a window.
Ventanas ventanas_al_azar(Azar& a) {
    Ventanas v;
    int cuantas = a.n(4);
    for (int i = 0; i < cuantas; ++i) {
        std::array<bool, 7> dias_ok;
        int desde = a.n(96) * 15, hasta = a.n(96) * 15;
        Json w = {{"desde", hhmm(desde)}, {"hasta", hhmm(hasta)}};
        Json dias = dias_al_azar(a, dias_ok);
        if (!dias.is_null()) w["dias"] = dias;
        bool mala = a.p(10);
        // The one-digit form is used only for ends before 10:00, because from then on it would be
        // a valid hour and the window would not be malformed.
        if (mala)
            w["hasta"] = hasta < 600 && a.p(50) ? hhmm(hasta, true) : a.p(50) ? "24:00" : "12:75";
        v.lista.push_back(w);
        // Malformed and empty windows stay in the list given to the engine but paint nothing in
        // the model.
        if (mala || desde == hasta) continue;
        // Brings the length into 0 to 1439 for windows that cross midnight: 22:00 to 06:00 is 360
        // - 1320 = -960, which becomes 480 minutes.
        int largo = ((hasta - desde) % 1440 + 1440) % 1440;
        for (int d = 0; d < 7; ++d) {
            if (!dias_ok[d]) continue;
            for (int k = 0; k < largo; ++k) {
                // The remainder carries a Sunday window into Monday: one starting at 23:00 begins
                // at minute 10020, and sixty minutes later it is at minute 0.
                int m = (d * 1440 + desde + k) % MINUTOS_SEMANA;
                // Only free minutes are filled, so where windows overlap the earlier one in the
                // list keeps its end.
                if (v.fin[m].empty()) v.fin[m] = hhmm(hasta);
            }
        }
    }
    return v;
}

struct Caso {
    // The engine receives these two values; the remaining members hold the model's own view of the
    // same case.
    Json registro, ajustes;
    std::vector<double> horas;  // slots, ascending seconds
    Ventanas propias, turnos;   // `turnos`: the union of what the shift set holds
    bool turnos_activo = false;
    bool excluir = false, excluir_prog = false, excluir_publi = false;
    int ex_desde = 58, ex_hasta = 5;

    // Takes the minute of the hour. Equal ends hold nothing, and a start above the end wraps: 58
    // and 5 hold 58, 59 and 0 to 4.
    bool en_rango(int minuto) const {
        if (!excluir || ex_desde == ex_hasta) return false;
        return ex_desde < ex_hasta ? ex_desde <= minuto && minuto < ex_hasta
                                   : minuto >= ex_desde || minuto < ex_hasta;
    }
    bool por_turnos(int m) const { return turnos_activo && !turnos.fin[m].empty(); }
    bool retiene_seccion(int m) const {
        return !propias.fin[m].empty() || (excluir_prog && en_rango(m % 60)) || por_turnos(m);
    }
    bool retiene_anuncio(int m) const {
        return !propias.fin[m].empty() || (excluir_publi && en_rango(m % 60));
    }
    // The announcer is subject to the hourly range whenever it is on, without looking at the marks
    // for sections and ads.
    bool retiene_anunciador(int m) const {
        return en_rango(m % 60) || por_turnos(m) || !propias.fin[m].empty();
    }
};

// Rounds down and then makes the remainder positive, so times before the Monday also fall in the
// week: one minute earlier is -1, which becomes 10079.
int minuto_semana(double t) {
    double rel = t - LUNES.t;
    long long m = static_cast<long long>(std::floor(rel / 60));
    return static_cast<int>(((m % MINUTOS_SEMANA) + MINUTOS_SEMANA) % MINUTOS_SEMANA);
}
// Only the difference between two of these day numbers is used, to measure gaps between slots.
long long dia_de(double t) {
    return static_cast<long long>(std::floor(t / 86400));
}

// Builds the JSON for the engine and the model side by side from the same draws. The draws come
// from one sequence, so adding, removing or moving one changes everything drawn after it for that
// seed. `forma` 0 is a list of hours, 1 an interval between two hours and 2 an interval over the
// whole day.
Caso caso_al_azar(unsigned semilla, int forma) {
    Azar a{std::mt19937(semilla)};
    Caso c;
    std::array<bool, 7> dias_ok;
    c.registro = {{"activo", true}};
    Json dias = dias_al_azar(a, dias_ok);
    if (!dias.is_null()) c.registro["dias"] = dias;

    std::vector<int> del_dia;  // seconds of the day
    if (forma == 0) {
        Json horas = Json::array();
        std::vector<int> validas;
        for (int i = 0, n = 1 + a.n(8); i < n; ++i) {
            int m = a.n(1440);
            horas.push_back(hhmm(m));
            validas.push_back(m * 60);
        }
        // A list must ignore these, including "7:30" with one digit, so they go into the record
        // but not into the model.
        for (const char* mala : {"24:00", "12:75", "7:30"})
            if (a.p(30)) horas.push_back(mala);
        // Hours may be drawn out of order or twice; the model needs them ascending, and a repeated
        // hour is still one slot.
        std::sort(validas.begin(), validas.end());
        validas.erase(std::unique(validas.begin(), validas.end()), validas.end());
        del_dia = validas;
        c.registro["horario"] = {{"tipo", "lista"}, {"horas", horas}};
    } else {
        const int segs[] = {0, 0, 45, 150, 450, 900, 1800, 3600, 5400};
        const int mins[] = {1, 5, 15, 30, 60, 90};
        int cada_seg = segs[a.n(9)], cada = mins[a.n(6)];
        // A nonzero `cada_seg` takes precedence over the minutes: with 45 and 5 the step is 45
        // seconds, not 300.
        int paso = cada_seg ? std::max(cada_seg, 30) : cada * 60;
        Json h = {{"tipo", "intervalo"}, {"cada", cada}, {"cada_seg", cada_seg}};
        // The whole day ends at its last second, so midnight belongs to the next day and is not
        // laid out twice.
        int inicio = 0, fin = 86399;
        if (forma == 2) {
            h["todo_dia"] = true;
        } else {
            inicio = a.n(288) * 300;
            fin = a.n(288) * 300;
            // The start of an interval does accept a one-digit hour, unlike the hours of a list or
            // a window, so the model's slots stay the same.
            h["desde"] = hhmm(inicio / 60, inicio < 36000 && a.p(30));
            h["hasta"] = hhmm(fin / 60);
        }
        // The end is included when a step lands on it. An end earlier than the start gives no
        // slots at all, since an interval does not cross midnight.
        for (int t = inicio; t <= fin; t += paso) del_dia.push_back(t);
        c.registro["horario"] = h;
    }
    // Goes day by day with the seconds in order, which keeps `horas` ascending as the binary
    // searches below require.
    for (int d = -1; d < DIAS_MODELO; ++d) {
        Momento dia = LUNES.mas_dias(d);
        if (!dias_ok[dia.dia_semana()]) continue;
        for (int s : del_dia) c.horas.push_back(dia.t + s);
    }

    c.propias = ventanas_al_azar(a);
    c.registro["pausas"] = c.propias.lista;

    c.excluir = a.p(50);
    c.excluir_prog = c.excluir && a.p(50);
    c.excluir_publi = c.excluir && a.p(50);
    // Draws from -40 to 99, so many values lie outside the hour. The settings get them as drawn
    // and the model gets them reduced: -2 becomes 58 and 65 becomes 5.
    int d = a.n(140) - 40, e = a.n(140) - 40;
    c.ex_desde = ((d % 60) + 60) % 60;
    c.ex_hasta = ((e % 60) + 60) % 60;
    c.ajustes["excluir_hora"] = {{"activo", c.excluir},
                                 {"desde", d},
                                 {"hasta", e},
                                 {"programacion", c.excluir_prog},
                                 {"publicidad", c.excluir_publi}};

    c.turnos_activo = a.p(60);
    Json lista = Json::array();
    for (int i = 0, n = a.n(3); i < n; ++i) {
        Ventanas w = ventanas_al_azar(a);
        Json turno = {{"persona_id", "p" + std::to_string(i)}, {"pausas", w.lista}};
        bool apagado = a.p(30);
        if (apagado) turno["activo"] = false;
        lista.push_back(turno);
        // A shift that is switched off remains in the settings but adds nothing to the model.
        if (apagado) continue;
        for (int m = 0; m < MINUTOS_SEMANA; ++m)
            if (c.turnos.fin[m].empty()) c.turnos.fin[m] = w.fin[m];
    }
    // The common windows come last and fill only the minutes that the shifts left free.
    Ventanas comunes = ventanas_al_azar(a);
    for (int m = 0; m < MINUTOS_SEMANA; ++m)
        if (c.turnos.fin[m].empty()) c.turnos.fin[m] = comunes.fin[m];
    c.ajustes["turnos"] = {
        {"activo", c.turnos_activo}, {"lista", lista}, {"pausas", comunes.lista}};
    return c;
}

// The next slot is strictly later than the whole second of `desde`: at 10:00:00.5 the slot of
// 10:00:00 has passed. A slot more than seven days ahead counts as none.
std::optional<Momento> modelo_proxima(const Caso& c, double desde) {
    auto it = std::upper_bound(c.horas.begin(), c.horas.end(), std::floor(desde));
    if (it == c.horas.end() || dia_de(*it) - dia_de(desde) > 7) return std::nullopt;
    return Momento{*it};
}

// The first slot after `desde` that the test does not hold, checked against what the engine
// gave: exactly that slot, or nothing only where the engine may give up (80 held slots in a
// row, more than a week without slots, or no free slot in the model at all).
template <typename Retiene>
std::string comparar_libre(const Caso& c, double desde, const std::optional<Momento>& obtenido,
                           Retiene retiene) {
    auto it = std::upper_bound(c.horas.begin(), c.horas.end(), std::floor(desde));
    double previa = desde;
    int retenidas = 0;
    bool hueco = false;
    for (; it != c.horas.end(); ++it) {
        // The gap is measured from the previous held slot, or from `desde` for the first one,
        // because the engine resumes its search from there.
        if (dia_de(*it) - dia_de(previa) > 7) hueco = true;
        if (!retiene(minuto_semana(*it))) break;
        ++retenidas;
        previa = *it;
    }
    // The model ends after sixty days but the engine may look further, so an answer beyond the
    // last slot laid out is accepted. One inside that span is an error, as every slot there is
    // held.
    if (it == c.horas.end()) {
        if (!obtenido || obtenido->t > c.horas.back()) return "";
        return "the model has no free slot, the engine gave " + dicho(obtenido);
    }
    if (obtenido && obtenido->t == *it) return "";
    if (!obtenido && (retenidas >= MAX_SALTOS || hueco)) return "";
    return "expected " + dicho(Momento{*it}) + ", got " + dicho(obtenido);
}

TEST(Propiedades, una_semana_minuto_a_minuto_contra_el_modelo) {
    const unsigned semillas[] = {7, 11, 2024, 31337, 424242, 99991};
    int forma = 0;
    for (unsigned semilla : semillas) {
        // Six seeds over three shapes give each kind of schedule two cases.
        Caso c = caso_al_azar(semilla, forma++ % 3);
        SCOPED_TRACE("seed " + std::to_string(semilla) + " record " + c.registro.dump() +
                     " settings " + c.ajustes.dump());
        // A generator of its own for the seconds, seeded differently so that it does not repeat
        // the draws that built the case.
        Azar a{std::mt19937(semilla ^ 0x5eed)};
        // Stops going on to new minutes after five failures, so one wrong rule does not print
        // thousands of messages.
        int fallos = 0;
        // Under sanitizers each check costs several times more: they take every seventh minute,
        // which still meets every hour of every day; the other builds take them all.
        for (int minuto = 0; minuto < MINUTOS_SEMANA && fallos < 5;
             minuto += pruebas::BAJO_SANITIZADORES ? 7 : 1) {
            // Tries the exact start of the minute, where slots and window ends fall, and a random
            // point inside it in tenths of a second.
            for (double segundo : {0.0, a.n(600) / 10.0}) {
                Momento r = LUNES.mas(minuto * 60.0 + segundo);
                std::string donde = dicho(r) + (segundo ? "" : " (minute start)");
                auto falla = [&](const std::string& que) {
                    ADD_FAILURE() << que << " at " << donde;
                    ++fallos;
                };

                auto p = proxima(c.registro, r);
                if (dicho(p) != dicho(modelo_proxima(c, r.t)))
                    falla("proxima " + dicho(p) + " != model " + dicho(modelo_proxima(c, r.t)));

                std::string e = comparar_libre(c, r.t, proxima_prog(c.registro, r, c.ajustes),
                                               [&](int m) { return c.retiene_seccion(m); });
                if (!e.empty()) falla("proxima_prog: " + e);
                e = comparar_libre(c, r.t, proxima_anuncio(c.registro, r, c.ajustes),
                                   [&](int m) { return c.retiene_anuncio(m); });
                if (!e.empty()) falla("proxima_anuncio: " + e);

                // Compares the end itself, so it also proves that the first window in the list
                // wins.
                if (en_pausa(c.propias.lista, r).value_or("") != c.propias.fin[minuto])
                    falla("en_pausa " + en_pausa(c.propias.lista, r).value_or("nada"));
                // These three are compared only as held or free, because the model does not keep
                // which source was asked first.
                struct {
                    const char* que;
                    FinDePausa motor;
                    bool modelo;
                } bloqueos[] = {
                    {"bloqueo_prog", bloqueo_prog(c.registro, r, c.ajustes),
                     c.retiene_seccion(minuto)},
                    {"bloqueo_anuncio", bloqueo_anuncio(c.registro, r, c.ajustes),
                     c.retiene_anuncio(minuto)},
                    {"pausa_activa", pausa_activa(c.registro, r, c.ajustes),
                     c.retiene_anunciador(minuto)},
                };
                for (auto& b : bloqueos)
                    if (b.motor.has_value() != b.modelo)
                        falla(std::string(b.que) + " " + b.motor.value_or("nada") + ", model " +
                              (b.modelo ? "held" : "free"));
            }
        }
    }
}

}  // namespace
}  // namespace ondivox
