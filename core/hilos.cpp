#include "core/hilos.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/tiempo.h"

namespace ondivox {

struct RegistroBucle {
    explicit RegistroBucle(std::string n) : nombre(std::move(n)) {}
    const std::string nombre;
    Despertador despertador;
    std::mutex m;  // guards ultima_pasada and ultimo_error
    double ultima_pasada = 0;
    std::string ultimo_error;
    std::mutex fin_m;  // guards hilo: one joins it
    std::thread hilo;
};

namespace {

struct Registro {
    std::mutex m;  // guards bucles and errores
    std::vector<std::shared_ptr<RegistroBucle>> bucles;
    std::map<std::string, std::string> errores;  // of one-shot jobs
};

// Never freed: a loop that nobody stopped keeps its thread until the process ends.
Registro& registro() {
    static auto* r = new Registro();
    return *r;
}

struct Sueltos {
    std::mutex m;  // guards vivos
    std::condition_variable fin;
    int vivos = 0;  // jobs of lanzar_hilo not yet ended
};

Sueltos& sueltos() {
    static auto* s = new Sueltos();
    return *s;
}

void uno_menos() {
    std::lock_guard l(sueltos().m);
    if (--sueltos().vivos == 0) sueltos().fin.notify_all();
}

// Runs one pass; the failure's text, or absent.
template <typename F>
std::optional<std::string> protegido(F&& f) {
    try {
        f();
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("error desconocido");
    }
}

}  // namespace

void Bucle::detener() {
    if (!r_) return;
    r_->despertador.parar();
    std::lock_guard l(r_->fin_m);
    if (!r_->hilo.joinable()) return;
    if (r_->hilo.get_id() == std::this_thread::get_id())
        r_->hilo.detach();
    else
        r_->hilo.join();
}

EstadoBucle Bucle::estado() const {
    if (!r_) return {};
    std::lock_guard l(r_->m);
    return {r_->nombre, r_->ultima_pasada, r_->ultimo_error};
}

Bucle lanzar_bucle(const std::string& nombre, double periodo, std::function<double()> paso,
                   double primera_espera) {
    auto r = std::make_shared<RegistroBucle>(nombre);
    // The clock is taken once: a loop started under a test's clock stays on it.
    Tiempo& reloj = tiempo();
    {
        // Under the registry's lock, so that detener_bucles() sees the thread it must join.
        // The thread shares the record: a loop that stopped itself and was detached still
        // owns what it reads.
        std::lock_guard l(registro().m);
        std::lock_guard f(r->fin_m);
        r->hilo = std::thread([&reloj, r, periodo, paso = std::move(paso), primera_espera] {
            if (!reloj.dormir(primera_espera, r->despertador)) return;
            for (;;) {
                double espera = periodo;
                auto error = protegido([&] { espera = paso(); });
                {
                    std::lock_guard l(r->m);
                    r->ultima_pasada = reloj.ahora();
                    r->ultimo_error = error.value_or("");
                }
                if (error) espera = periodo;
                if (!reloj.dormir(espera, r->despertador)) return;
            }
        });
        registro().bucles.push_back(r);
    }
    return Bucle(std::move(r));
}

std::vector<EstadoBucle> estados_bucles() {
    std::vector<std::shared_ptr<RegistroBucle>> bucles;
    {
        std::lock_guard l(registro().m);
        bucles = registro().bucles;
    }
    std::vector<EstadoBucle> r;
    for (auto& b : bucles) r.push_back(Bucle(b).estado());
    return r;
}

void detener_bucles() {
    std::vector<std::shared_ptr<RegistroBucle>> bucles;
    {
        std::lock_guard l(registro().m);
        bucles.swap(registro().bucles);
        registro().errores.clear();
    }
    for (auto& b : bucles) Bucle(b).detener();
}

void lanzar_hilo(const std::string& nombre, std::function<void()> trabajo, double espera) {
    {
        std::lock_guard l(sueltos().m);
        ++sueltos().vivos;
    }
    try {
        std::thread([&reloj = tiempo(), nombre, trabajo = std::move(trabajo), espera]() mutable {
            {
                // The job and what it holds go before it counts as ended.
                auto t = std::move(trabajo);
                reloj.dormir(espera);
                if (auto error = protegido(t)) {
                    std::lock_guard l(registro().m);
                    registro().errores[nombre] = *error;
                }
            }
            uno_menos();
        }).detach();
    } catch (...) {
        uno_menos();
        throw;
    }
}

bool esperar_hilos_sueltos(std::chrono::milliseconds limite) {
    std::unique_lock l(sueltos().m);
    return sueltos().fin.wait_for(l, limite, [] { return sueltos().vivos == 0; });
}

std::string ultimo_error(const std::string& nombre) {
    std::lock_guard l(registro().m);
    for (auto it = registro().bucles.rbegin(); it != registro().bucles.rend(); ++it) {
        if ((*it)->nombre != nombre) continue;
        std::lock_guard b((*it)->m);
        return (*it)->ultimo_error;
    }
    auto it = registro().errores.find(nombre);
    return it == registro().errores.end() ? "" : it->second;
}

}  // namespace ondivox
