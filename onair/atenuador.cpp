/*
 * Lowers the playout program's audio sessions while a voice plays and raises them afterwards. Each
 * bajar that returns needs one subir: activos counts the duckings in force, and only the last
 * subir restores. The volumes in originales are keyed by process name, and one mutex guards both
 * through the ramps, so two ramps of the same ducker never run at once.
 */
#include "onair/atenuador.h"

#include <algorithm>
#include <set>

#include "core/configuracion.h"
#include "core/errores.h"
#include "core/lectura.h"
#include "core/texto.h"
#include "core/tiempo.h"
#include "platform/sistema.h"

namespace ondivox {

namespace {

constexpr int PASOS = 12;
constexpr double MS_BAJADA = 350;
constexpr double MS_SUBIDA = 600;

// The sessions that belong to a process other than the engine, with a name that can be read.
std::vector<Atenuador::Sesion> ajenas(plataforma::Mezclador& m) {
    std::vector<plataforma::SesionAudio*> todas;
    try {
        // An empty result makes bajar count a ducking that lowers nothing, so its caller goes on
        // as usual.
        todas = m.sesiones();
    } catch (const plataforma::FalloAudio&) {
        return {};  // no session interface: voices play, nothing is ducked
    }
    int propio = plataforma::pid_propio();
    std::vector<Atenuador::Sesion> r;
    for (auto* s : todas) {
        if (s->pid() == 0 || s->pid() == propio || s->proceso().empty()) continue;
        std::string nombre = minusculas(s->proceso());
        if (nombre.find("ondivox") != std::string::npos) continue;
        r.emplace_back(s->proceso(), s);
    }
    return r;
}

}  // namespace

std::string patron_proceso(const Json& conf) {
    std::string propio = texto_de(conf, "proceso");
    if (!propio.empty()) return propio;
    std::string programa = texto_de(conf, "programa");
    for (auto& p : PROGRAMAS)
        if (p.clave == programa) return p.proceso;
    return "";
}

Atenuador::Atenuador(AbrirMezclador abrir) : abrir_(std::move(abrir)) {}

std::vector<Atenuador::Sesion> Atenuador::_sesiones(plataforma::Mezclador& m,
                                                    const std::string& patron) {
    // An empty text is found in every name, so without this line all foreign sessions would be
    // lowered.
    if (patron.empty()) return {};
    std::string buscado = minusculas(patron);
    std::vector<Sesion> r;
    for (auto& s : ajenas(m))
        if (minusculas(s.first).find(buscado) != std::string::npos) r.push_back(s);
    return r;
}

bool Atenuador::_rampa(plataforma::SesionAudio& vol, double desde, double hasta, double ms) {
    for (int i = 1; i <= PASOS; ++i) {
        // The last step lands on hasta: from 0.8 to 0.2, step 6 sets 0.5 and step 12 sets 0.2. The
        // clamp keeps a level above 100 per cent from asking for more than full volume.
        double v = std::clamp(desde + (hasta - desde) * i / PASOS, 0.0, 1.0);
        if (!vol.fijar_volumen(v)) return false;
        dormir(ms / PASOS / 1000.0);
    }
    return true;
}

void Atenuador::bajar(long long nivel_pct, const Json& conf) {
    std::string patron = patron_proceso(conf);
    // Opened before the lock and the count, so a failure here leaves the state untouched.
    auto m = abrir_();
    std::lock_guard g(lock);
    ++activos;
    try {
        for (auto& [nombre, s] : _sesiones(*m, patron)) {
            auto actual = s->volumen();
            if (!actual) continue;  // the session ended while it was read
            // Keeps the first volume stored, so overlapping duckings don't add up: with 0.8
            // stored, a level of 25 goes to 0.2, and a second one of 50 goes to 0.4, not to half
            // of 0.2.
            auto it = originales.try_emplace(nombre, *actual).first;
            _rampa(*s, *actual, it->second * static_cast<double>(nivel_pct) / 100.0, MS_BAJADA);
        }
    } catch (...) {
        // Nothing of this ducking stays in force.
        --activos;
        // With another ducking in force the sessions stay down, and its subir restores them.
        if (activos == 0) _restaurar(*m);
        throw;
    }
}

void Atenuador::subir() {
    auto m = abrir_();
    std::lock_guard g(lock);
    if (activos > 0) --activos;
    if (activos > 0) return;  // another ducking is still in force
    _restaurar(*m);
}

void Atenuador::_restaurar(plataforma::Mezclador& m) {
    // Emptied before the ramps, so that the next bajar stores the volumes it finds then.
    auto guardados = std::exchange(originales, {});
    if (guardados.empty()) return;
    std::vector<Sesion> sesiones;
    try {
        sesiones = ajenas(m);
    } catch (...) {
        return;
    }
    for (auto& [nombre, s] : sesiones) {
        auto it = guardados.find(nombre);
        if (it == guardados.end()) continue;
        // One session that fails never keeps the others lowered.
        try {
            auto actual = s->volumen();
            if (actual) _rampa(*s, *actual, it->second, MS_SUBIDA);
        } catch (...) {
        }
    }
}

std::vector<std::string> Atenuador::lista() {
    auto m = abrir_();
    try {
        // The set sorts the names and joins several sessions of one process into one entry.
        std::set<std::string> nombres;
        for (auto* s : m->sesiones())
            if (s->pid() != 0 && !s->proceso().empty()) nombres.insert(s->proceso());
        return {nombres.begin(), nombres.end()};
    } catch (const std::exception& e) {
        throw ErrorUsuario(std::string(plataforma::PREFIJO_FALLO_MEZCLADOR) + e.what());
    }
}

int Atenuador::activos_en_vigor() {
    std::lock_guard g(lock);
    return activos;
}

std::map<std::string, double> Atenuador::volumenes_guardados() {
    std::lock_guard g(lock);
    return originales;
}

Atenuador ATEN;

}  // namespace ondivox
