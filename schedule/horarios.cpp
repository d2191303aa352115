#include "schedule/horarios.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <set>

#include "core/lectura.h"
#include "core/reloj.h"
#include "schedule/horas.h"

namespace ondivox {

namespace {

constexpr size_t MAX_CACHE = 200;

// Interval lists by their five raw values. Emptied whole when it grows past MAX_CACHE, so it
// never holds more than MAX_CACHE + 1 lists; edited schedules simply make new keys.
class CacheHorarios {
  public:
    ListaHoras buscar(const std::string& clave) {
        std::lock_guard l(m_);
        auto it = listas_.find(clave);
        return it == listas_.end() ? nullptr : it->second;
    }
    void guardar(const std::string& clave, ListaHoras lista) {
        std::lock_guard l(m_);
        if (listas_.size() > MAX_CACHE) listas_.clear();
        listas_[clave] = std::move(lista);
    }
    size_t entradas() {
        std::lock_guard l(m_);
        return listas_.size();
    }

  private:
    std::mutex m_;  // guards listas_
    std::map<std::string, ListaHoras> listas_;
};

CacheHorarios HORARIOS_CACHE;

// A raw value appended to a cache key: absent differs from null, and a text differs from the
// number it spells. Texts carry their length, so no two combinations make the same key.
void anadir_a_clave(std::string& clave, const Json& h, const char* nombre) {
    const Json* v = h.is_object() && h.contains(nombre) ? &h[nombre] : nullptr;
    if (!v) {
        clave += '-';
    } else if (v->is_string()) {
        const std::string& t = v->get_ref<const std::string&>();
        clave += 't';
        clave += std::to_string(t.size());
        clave += ':';
        clave += t;
    } else {
        clave += 'j';
        clave += v->dump();
    }
    clave += ';';
}

long long por_sesenta(long long minutos) {
    // A step this long is longer than any day anyway.
    if (minutos > LLONG_MAX / 60) return LLONG_MAX;
    if (minutos < LLONG_MIN / 60) return LLONG_MIN;
    return minutos * 60;
}

ListaHoras lista_de_intervalo(const Json& h) {
    bool todo_dia = verdadero(campo(h, "todo_dia"));
    std::string clave;
    for (const char* nombre : {"desde", "hasta", "cada", "cada_seg"})
        anadir_a_clave(clave, h, nombre);
    clave += todo_dia ? '1' : '0';
    if (auto hit = HORARIOS_CACHE.buscar(clave)) return hit;

    long long inicio = 0, fin = 86399;
    if (!todo_dia) {
        auto d = tiene(h, "desde") ? hora_flexible(campo(h, "desde")) : hora_flexible("07:00");
        auto a = tiene(h, "hasta") ? hora_flexible(campo(h, "hasta")) : hora_flexible("22:00");
        // Not cached: the record may be fixed any moment and nothing is gained.
        if (!d || !a) return std::make_shared<const std::vector<std::string>>();
        inicio = *d;
        fin = *a;
    }
    long long paso = segundos_intervalo(h);
    bool con_segundos = paso % 60 != 0;
    auto lista = std::make_shared<std::vector<std::string>>();
    for (long long t = inicio; t <= fin; t += paso) {
        lista->push_back(texto_de_hora(static_cast<int>(t), con_segundos));
        if (paso > fin - t) break;  // no overflow with huge steps
    }
    ListaHoras hecha = std::move(lista);
    HORARIOS_CACHE.guardar(clave, hecha);
    return hecha;
}

ListaHoras lista_de_horas(const Json& h) {
    std::set<std::string> vistas;
    const Json& horas = campo(h, "horas");
    if (horas.is_array())
        for (const Json& v : horas)
            if (hora_de_valor(v)) vistas.insert(v.get<std::string>());
    return std::make_shared<const std::vector<std::string>>(vistas.begin(), vistas.end());
}

// "HH:MM:SS" of a list entry, for comparing with a moment's second.
std::string con_segundos(const std::string& hora) {
    return hora.size() == 5 ? hora + ":00" : hora;
}

}  // namespace

long long segundos_intervalo(const Json& h) {
    const Json& cs = campo(h, "cada_seg");
    long long paso;
    auto s = verdadero(cs) ? entero(cs) : std::optional<long long>(0);
    if (!s) {
        paso = 1800;
    } else if (*s != 0) {
        paso = *s;
    } else {
        auto c = tiene(h, "cada") ? entero(campo(h, "cada")) : std::optional<long long>(30);
        paso = c ? por_sesenta(*c) : 1800;
    }
    return std::max(paso, 30LL);
}

ListaHoras horarios_del_dia(const Json& registro) {
    const Json& h = campo(registro, "horario");
    if (texto_de(h, "tipo") == "intervalo") return lista_de_intervalo(h);
    return lista_de_horas(h);
}

std::optional<Momento> proxima(const Json& registro, const Momento& desde) {
    if (!verdadero(campo(registro, "activo"))) return std::nullopt;
    return proxima(registro, horarios_del_dia(registro), desde);
}

std::optional<Momento> proxima(const Json& registro, const ListaHoras& horas,
                               const Momento& desde) {
    if (!verdadero(campo(registro, "activo")) || horas->empty()) return std::nullopt;
    const Json& dias = campo(registro, "dias");
    const std::string referencia = texto_de_hora(static_cast<int>(desde.segundos_del_dia()), true);
    const Momento dia0 = desde.inicio_del_dia();
    for (int k = 0; k <= 7; ++k) {
        Momento dia = dia0.mas_dias(k);
        if (!dia_permitido(dias, dia.dia_semana())) continue;
        const std::string* hora = &horas->front();
        if (k == 0) {
            auto it = std::upper_bound(
                horas->begin(), horas->end(), referencia,
                [](const std::string& ref, const std::string& h) { return ref < con_segundos(h); });
            if (it == horas->end()) continue;
            hora = &*it;
        }
        return dia.mas(segundos_de_hora(*hora));
    }
    return std::nullopt;
}

std::optional<Momento> proxima(const Json& registro) {
    return proxima(registro, now());
}

size_t entradas_cache_horarios() {
    return HORARIOS_CACHE.entradas();
}

}  // namespace ondivox
