/*
 * Stands in for the voice service over a local server. Each request goes through one dispatcher,
 * which tries a route's queued one-time replies first, then the standing reply a test has set, and
 * last a built-in answer made from a small store of greetings, voices, text and audio. The setters
 * and the server's handlers share that store under one mutex, while the record of requests lives
 * in the server itself. An environment variable carries the fake's address from construction to
 * destruction, so a client has to read it in between.
 */
#include "tests/fakes/servicio_falso.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/sistema.h"
#include "tests/fakes/voz_mp3.h"

namespace ondivox::pruebas {

namespace {

const char* const VARIABLE = "ONDIVOX_SERVICIO_URL";

RespuestaFalsa mp3(std::string bytes) {
    return RespuestaFalsa::texto(std::move(bytes), 200, "audio/mpeg");
}

// The service's validation error: 422 with a list of problems as `detail`.
RespuestaFalsa invalido(const std::string& campo, const std::string& problema) {
    Json d = Json::array({Json{{"type", "missing"},
                               {"loc", Json::array({"body", campo})},
                               {"msg", problema},
                               {"input", nullptr}}});
    return ServicioFalso::fallo(422, d);
}

Json voces_de_siempre() {
    return Json::array({
        Json{{"id", "es-lucia"}, {"nombre", "Lucía"}, {"genero", "mujer"}, {"idioma", "es"}},
        Json{{"id", "es-mateo"}, {"nombre", "Mateo"}, {"genero", "hombre"}, {"idioma", "es"}},
        Json{{"id", "es-sofia"}, {"nombre", "Sofía"}, {"genero", "mujer"}, {"idioma", "es"}},
    });
}

}  // namespace

// The setters change these contents and por_ruta reads them, so a change shows from the next
// default reply on. Replies in fijas or colas take the place of the defaults and ignore the other
// fields.
struct ServicioFalso::Estado {
    mutable std::mutex m;  // guards everything below
    std::map<std::string, Respondedor> fijas;
    std::map<std::string, std::deque<RespuestaFalsa>> colas;
    std::string audio = voz_mp3();
    std::string texto = "Son las cuatro de la tarde y esto es Radio Prueba, la que te acompaña.";
    std::string motor = "Redactor IA";
    Json voces = voces_de_siempre();
    std::string url_saludos = "/saludos/radio-prueba";
    std::vector<SaludoFalso> saludos;
    std::map<long long, std::string> audios;  // recording of each greeting with audio
};

const std::vector<std::string>& ServicioFalso::RUTAS() {
    static const std::vector<std::string> r = {"/api/tts",           "/api/redactar",
                                               "/api/voces",         "/api/saludos",
                                               "/api/saludos/audio", "/api/saludos/estado"};
    return r;
}

// The variable's earlier value is read in the initializer list, before the body overwrites it. The
// handler is installed before the address is published, so a client that finds the address also
// finds a server ready to answer.
ServicioFalso::ServicioFalso()
    : estado_(std::make_unique<Estado>()), url_anterior_(plataforma::variable(VARIABLE)) {
    servidor_.por_defecto([this](const PeticionRecibida& p) { return atender(p); });
    plataforma::fijar_variable(VARIABLE, servidor_.url());
}

// An optional tells a variable that was unset, which is removed again, from one that had a value,
// which is written back. This runs before the members are destroyed, so the address is withdrawn
// while the server still exists.
ServicioFalso::~ServicioFalso() {
    if (url_anterior_)
        plataforma::fijar_variable(VARIABLE, *url_anterior_);
    else
        plataforma::borrar_variable(VARIABLE);
}

std::string ServicioFalso::url() const {
    return servidor_.url();
}

void ServicioFalso::en(const std::string& ruta, RespuestaFalsa fija) {
    // The lambda keeps its own copy of the reply and hands out a fresh copy per request, so the
    // reply never runs out, unlike a queued one.
    en(ruta, [fija](const PeticionRecibida&) { return fija; });
}

void ServicioFalso::en(const std::string& ruta, Respondedor r) {
    std::lock_guard l(estado_->m);
    estado_->fijas[ruta] = std::move(r);
}

void ServicioFalso::por_defecto(const std::string& ruta) {
    std::lock_guard l(estado_->m);
    estado_->fijas.erase(ruta);
    estado_->colas.erase(ruta);
}

void ServicioFalso::encolar(const std::string& ruta, RespuestaFalsa una_vez) {
    std::lock_guard l(estado_->m);
    estado_->colas[ruta].push_back(std::move(una_vez));
}

void ServicioFalso::audio(std::string bytes) {
    std::lock_guard l(estado_->m);
    estado_->audio = std::move(bytes);
}

void ServicioFalso::redactar(std::string texto, std::string motor) {
    std::lock_guard l(estado_->m);
    estado_->texto = std::move(texto);
    estado_->motor = std::move(motor);
}

void ServicioFalso::voces(Json lista) {
    std::lock_guard l(estado_->m);
    estado_->voces = std::move(lista);
}

void ServicioFalso::pagina_saludos(std::string url) {
    std::lock_guard l(estado_->m);
    estado_->url_saludos = std::move(url);
}

// Greetings are never removed, so size plus one gives unique ids: with two stored, the next gets
// 3. Removing any would break this. The recording goes in a separate map under the same id, and
// only when there is audio.
long long ServicioFalso::agregar_saludo(std::string texto_ia, std::string mensaje, bool con_audio,
                                        std::string grabacion) {
    std::lock_guard l(estado_->m);
    SaludoFalso s;
    s.id = static_cast<long long>(estado_->saludos.size()) + 1;
    s.texto_ia = std::move(texto_ia);
    s.mensaje = std::move(mensaje);
    s.audio = con_audio;
    if (con_audio) estado_->audios[s.id] = grabacion.empty() ? voz_mp3() : std::move(grabacion);
    estado_->saludos.push_back(s);
    return s.id;
}

std::vector<SaludoFalso> ServicioFalso::saludos() const {
    std::lock_guard l(estado_->m);
    return estado_->saludos;
}

std::optional<SaludoFalso> ServicioFalso::saludo(long long id) const {
    std::lock_guard l(estado_->m);
    for (auto& s : estado_->saludos)
        if (s.id == id) return s;
    return std::nullopt;
}

RespuestaFalsa ServicioFalso::fallo(int estado, const Json& detalle) {
    return RespuestaFalsa::json(Json{{"detail", detalle}}, estado);
}

RespuestaFalsa ServicioFalso::redactado(const std::string& texto, const std::string& motor) {
    return RespuestaFalsa::json(Json{{"texto", texto}, {"motor", motor}});
}

RespuestaFalsa ServicioFalso::sin_datos(const std::string& motivo) {
    return fallo(404, "SIN_DATOS: " + motivo);
}

RespuestaFalsa ServicioFalso::pagina_502() {
    // What nginx answers when the service behind it is down, padding comments included.
    std::string pagina =
        "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
        "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx/1.24.0</center>\r\n"
        "</body>\r\n</html>\r\n";
    for (int i = 0; i < 6; ++i)
        pagina += "<!-- a padding to disable MSIE and Chrome friendly error page -->\r\n";
    return RespuestaFalsa::texto(pagina, 502, "text/html");
}

// The body is cut to half but Content-Length still gives the full size: for 1001 bytes, 500 are
// sent and 1001 declared.
RespuestaFalsa ServicioFalso::audio_cortado(const std::string& bytes) {
    RespuestaFalsa r = mp3(bytes.substr(0, bytes.size() / 2));
    r.cabeceras.emplace_back("Content-Length", std::to_string(bytes.size()));
    return r;
}

std::vector<Json> ServicioFalso::cuerpos(const std::string& ruta) const {
    std::vector<Json> r;
    // A body that does not parse becomes null instead of being skipped, so position i in the
    // result still matches the i-th request to this route.
    for (auto& p : servidor_.peticiones())
        if (p.ruta == ruta) r.push_back(analizar_json(p.cuerpo).value_or(Json()));
    return r;
}

size_t ServicioFalso::cuantas(const std::string& ruta) const {
    size_t n = 0;
    for (auto& p : servidor_.peticiones()) n += p.ruta == ruta;
    return n;
}

// The server can only wait for a total over all routes, so this loops: with 5 requests in all and
// 2 of the 3 wanted here, it waits for a sixth and counts again, since that one may belong to
// another route. The count comes before the deadline check, so a goal already met returns true
// even with a zero limit.
bool ServicioFalso::esperar(const std::string& ruta, size_t n,
                            std::chrono::milliseconds limite) const {
    auto fin = std::chrono::steady_clock::now() + limite;
    for (;;) {
        size_t todas = servidor_.cuantas();  // before the route's count: no arrival is missed
        if (cuantas(ruta) >= n) return true;
        auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(
            fin - std::chrono::steady_clock::now());
        if (queda.count() <= 0) return false;
        servidor_.esperar_peticiones(todas + 1, queda);
    }
}

// Queued and standing replies are given before any check, so they also answer unknown routes,
// other methods and malformed bodies. The built-in path checks in order: route (404), method
// (405), JSON object (422), then equipo_id (422).
RespuestaFalsa ServicioFalso::atender(const PeticionRecibida& p) {
    Respondedor fija;
    {
        std::lock_guard l(estado_->m);
        // A queue that has been used up stays in the map as an empty deque, hence the second test.
        if (auto c = estado_->colas.find(p.ruta); c != estado_->colas.end() && !c->second.empty()) {
            RespuestaFalsa r = std::move(c->second.front());
            c->second.pop_front();
            return r;
        }
        if (auto f = estado_->fijas.find(p.ruta); f != estado_->fijas.end()) fija = f->second;
    }
    if (fija) return fija(p);  // outside the lock: it may call back into the fake

    bool conocida = false;
    for (auto& r : RUTAS()) conocida = conocida || r == p.ruta;
    if (!conocida) return fallo(404, "Not Found");
    if (p.metodo != "POST") return fallo(405, "Method Not Allowed");
    auto cuerpo = analizar_json(p.cuerpo);
    if (!cuerpo || !cuerpo->is_object())
        return invalido("cuerpo", "Input should be a valid dictionary");
    // On this non-const object, [] adds a null for a missing key, so absent and non-string values
    // both fail the same test.
    if (!(*cuerpo)["equipo_id"].is_string()) return invalido("equipo_id", "Field required");
    return por_ruta(p.ruta, *cuerpo);
}

// Takes the mutex for its whole length, so the caller must not hold it; atender has released it by
// then. The last route has no test of its own: a route added to RUTAS needs its branch before the
// greeting lookup, or it is handled as a change of state.
RespuestaFalsa ServicioFalso::por_ruta(const std::string& ruta, const Json& c) {
    std::lock_guard l(estado_->m);
    Estado& e = *estado_;
    if (ruta == "/api/tts") {
        // Here the body is const, where [] must not be used on a missing key, so contains goes
        // first.
        if (!c.contains("texto") || !c["texto"].is_string())
            return invalido("texto", "Field required");
        return mp3(e.audio);
    }
    if (ruta == "/api/redactar") return redactado(e.texto, e.motor);
    if (ruta == "/api/voces") return RespuestaFalsa::json(e.voces);
    if (ruta == "/api/saludos") {
        // Starting from an explicit array makes an empty store come out as [] and not null.
        Json lista = Json::array();
        long long pendientes = 0;
        for (auto& s : e.saludos) {
            lista.push_back({{"id", s.id},
                             {"estado", s.estado},
                             {"texto_ia", s.texto_ia},
                             {"mensaje", s.mensaje},
                             {"audio", s.audio}});
            pendientes += s.estado == "pendiente";
        }
        return RespuestaFalsa::json(
            Json{{"saludos", lista}, {"pendientes", pendientes}, {"url", e.url_saludos}});
    }
    // The greeting routes name one greeting by its integer id.
    if (!c.contains("id") || !c["id"].is_number_integer()) return invalido("id", "Field required");
    long long id = c["id"].get<long long>();
    // Points into the vector, which stays valid because the lock keeps agregar_saludo from growing
    // it meanwhile.
    SaludoFalso* s = nullptr;
    for (auto& x : e.saludos)
        if (x.id == id) s = &x;
    if (!s) return fallo(404, "Saludo no encontrado.");
    if (ruta == "/api/saludos/audio") {
        auto a = e.audios.find(id);
        if (a == e.audios.end()) return fallo(404, "Este saludo no tiene audio.");
        return mp3(a->second);
    }
    // /api/saludos/estado
    if (!c.contains("estado") || !c["estado"].is_string())
        return invalido("estado", "Field required");
    // Any string is accepted as a state. Once a greeting moves from "pendiente" to "emitido", the
    // pendientes count of /api/saludos drops by one.
    s->estado = c["estado"].get<std::string>();
    // The text is optional: a report without it leaves the one from an earlier report in place.
    if (c.contains("texto") && c["texto"].is_string())
        s->texto_leido = c["texto"].get<std::string>();
    return RespuestaFalsa::json(Json{{"ok", true}, {"id", id}, {"estado", s->estado}});
}

}  // namespace ondivox::pruebas
