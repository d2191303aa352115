/*
 * Builds the status record that the page polls and hands it out as written JSON. estado() reads
 * the configuration and the clock once and passes both to the helpers, so the next ads, the
 * sections and the pauses of one record are measured against the same instant. Live state comes
 * from shared records such as AUTO, SONANDO and PROG, each read on its own, so two fields may
 * reflect slightly different moments. ruta_estado() puts this work behind one calculation object
 * common to its requests.
 */
#include "api/estado.h"

#include <algorithm>
#include <cmath>

#include "announcer/personas.h"
#include "api/portadas.h"
#include "api/vigilante.h"
#include "core/almacen.h"
#include "core/compartido.h"
#include "core/configuracion.h"
#include "core/lectura.h"
#include "core/registros.h"
#include "core/reloj.h"
#include "core/tiempo.h"
#include "core/version.h"
#include "hora/anunciador.h"
#include "onair/cruce.h"
#include "onair/sonando.h"
#include "schedule/intervalos.h"
#include "schedule/pausas.h"
#include "schedule/proxima_libre.h"
#include "sections/arbitraje.h"
#include "sections/estado_prog.h"
#include "sections/saludos.h"

namespace ondivox {

namespace {

// One place for each field that estado() assigns; a field added there needs this raised too, or
// the reserved vector has to grow and copy.
constexpr size_t CAMPOS_ESTADO = 22;

Json o_nulo(const std::optional<std::string>& t) {
    return t ? Json(*t) : Json(nullptr);
}

std::string fecha_hora(const Momento& m) {
    return m.fecha() + " " + m.hhmm();
}

// The next ads, soonest first (equal times in stored order), at most 5.
Json proximos(const Momento& ahora, const Json& conf) {
    // The pairs point into the shared list instead of copying the ads, so `anuncios` must live
    // until the result is built.
    std::vector<std::pair<Momento, const Json*>> v;
    auto anuncios = leer_compartido("anuncios");
    if (!anuncios || !anuncios->is_array()) return Json::array();
    // An ad without a next time is left out and takes none of the five places.
    for (const Json& a : *anuncios)
        if (auto p = proxima_anuncio(a, ahora, conf)) v.emplace_back(*p, &a);
    std::stable_sort(v.begin(), v.end(), [](auto& x, auto& y) { return x.first.t < y.first.t; });
    Json r = Json::array();
    for (size_t i = 0; i < v.size() && i < 5; ++i)
        r.push_back({{"nombre", campo(*v[i].second, "nombre")},
                     {"hora", fecha_hora(v[i].first)},
                     {"id", campo(*v[i].second, "id")}});
    return r;
}

// Milliseconds as seconds with one decimal, an exact half to the even digit.
Json cruce() {
    if (CRUCE.con([](const auto& c) { return c.empty(); })) return nullptr;
    long long ms = margen_cruce();
    // 1250 ms gives 12 tenths and 50 left over: 12 is even, so 1.2. 1350 ms gives 13, which is
    // odd, so 1.4. 1251 ms is past the half and gives 1.3.
    long long decimas = ms / 100, resto = ms % 100;
    if (resto > 50 || (resto == 50 && decimas % 2 == 1)) ++decimas;
    return static_cast<double>(decimas) / 10;
}

Json prog(const Momento& ahora, const Json& conf) {
    Json r = Json::object();
    const Json& secciones = campo(conf, "programacion");
    if (!secciones.is_object()) return r;
    // The set is copied out once, so the schedule functions in the loop run without PROG held.
    auto trabajando = PROG.con([](const EstadoProg& p) { return p.trabajando; });
    for (const auto& [k, v] : secciones.items()) {
        if (std::find(SEGMENTOS_PROG.begin(), SEGMENTOS_PROG.end(), k) == SEGMENTOS_PROG.end())
            continue;
        auto p = proxima_prog(v, ahora, conf);
        bool activo = verdadero(campo(v, "activo"));
        // `proxima` is asked for inactive sections too, but `pausa` stays null for them: a section
        // that is off has no pause to explain.
        r[k] = {{"proxima", p ? Json(fecha_hora(*p)) : Json(nullptr)},
                {"trabajando", trabajando.count(k) > 0},
                {"pausa", activo ? o_nulo(bloqueo_prog(v, ahora, conf)) : Json(nullptr)}};
    }
    return r;
}

}  // namespace

Json estado() {
    Json conf = cfg();
    Momento ahora = now();
    Json efectivo = auto_efectivo(conf);
    bool automatico = verdadero(campo(efectivo, "activo"));
    auto [auto_estado, sonando] =
        std::pair(AUTO.copia(), SONANDO.con([](const Sonando& s) { return s.a_json(); }));

    Json auto_falta = nullptr;
    if (automatico) {
        // The local `ahora` hides the function of that name, hence the qualified call. With an
        // interval of 600 and 45.5 gone since `ultima`, 554.5 is cut to 554; an overdue turn shows
        // 0, never a negative wait.
        double faltan = static_cast<double>(seg_intervalo(efectivo, 30, 30)) -
                        (ondivox::ahora() - auto_estado.ultima);
        auto_falta = std::max<long long>(0, static_cast<long long>(std::trunc(faltan)));
    }
    Json textos = Json::array();
    for (size_t i = 0; i < auto_estado.textos.size() && i < 8; ++i)
        textos.push_back(auto_estado.textos[i]);
    Json historial = Json::array();
    auto h = leer_compartido("historial");
    if (h && h->is_array())
        for (size_t i = 0; i < h->size() && i < 8; ++i) historial.push_back((*h)[i]);
    Json modos = Json::object();
    Json modos_ok = Json::array();
    for (const auto& [k, etiqueta] : MODOS) modos[k] = etiqueta;
    // `modos` carries the label of each mode, `modos_ok` just the keys usable with the present
    // configuration.
    if (es_radioboss(conf))
        for (const auto& [k, _] : MODOS) modos_ok.push_back(k);
    else
        for (const auto& k : MODOS_LOCAL) modos_ok.push_back(k);

    // Its fields in place in one vector: an object grown entry by entry copies every value it
    // already holds at each growth, and the page asks for this several times a second.
    Json r = Json::object();
    r.get_ref<Json::object_t&>().reserve(CAMPOS_ESTADO);
    r["version"] = VERSION;
    r["sonando"] = std::move(sonando);
    r["portada"] = portada_actual();
    r["proximos"] = proximos(ahora, conf);
    r["auto_falta"] = std::move(auto_falta);
    r["auto_textos"] = std::move(textos);
    r["auto_trabajando"] = auto_estado.trabajando;
    r["historial"] = std::move(historial);
    r["pendientes"] = PENDIENTES.copia();
    r["hora_proxima"] = HORA.con([](const EstadoHora& e) { return o_nulo(e.proxima); });
    r["auto_pausa"] = automatico ? o_nulo(pausa_activa(efectivo, ahora, conf)) : Json(nullptr);
    r["saludos_pendientes"] = SALUDOS.con([](const EstadoSaludos& s) { return s.pendientes; });
    r["reloj"] = {{"zona", nombre_zona()}, {"hora", ahora.hhmm()}};
    r["cruce"] = cruce();
    r["auto_cede"] = automatico && prog_ocupado(180, conf, ahora);
    r["turno"] = turno_actual(conf);
    r["turno_silencio"] = o_nulo(silencio_turnos(ahora, conf));
    r["prog"] = prog(ahora, conf);
    r["modos"] = std::move(modos);
    r["programa"] = campo(conf, "programa");
    r["programa_nombre"] = nombre_programa(conf);
    r["modos_ok"] = std::move(modos_ok);
    return r;
}

Respuesta ruta_estado(Manejador&) {
    static CalculoCompartido instantanea([] { return texto_json(estado()); });
    // Noted before the status is asked for, so the page counts as alive even if building the
    // record fails.
    ULTIMO_PING = ahora();
    return Respuesta::json_escrito(*instantanea.pedir());
}

}  // namespace ondivox
