/*
 * Points an environment variable at a loopback server for the object's life and keeps scripted
 * replies per route. Derived fakes ask for a scripted reply before working out their own; a queued
 * one goes first and is used up, then a fixed one, which stays.
 */
#include "tests/fakes/par_publico.h"

#include "platform/sistema.h"

namespace ondivox::pruebas {

ParPublico::ParPublico(std::string variable)
    : variable_(std::move(variable)), anterior_(plataforma::variable(variable_)) {
    // The old value was saved in the initializer list, before this overwrites it.
    plataforma::fijar_variable(variable_, servidor_.url());
}

ParPublico::~ParPublico() {
    // A variable that did not exist is removed again, not left behind empty.
    if (anterior_)
        plataforma::fijar_variable(variable_, *anterior_);
    else
        plataforma::borrar_variable(variable_);
}

void ParPublico::encolar(const std::string& ruta, RespuestaFalsa una_vez) {
    std::lock_guard l(m_);
    colas_[ruta].push_back(std::move(una_vez));
}

void ParPublico::fija(const std::string& ruta, RespuestaFalsa r) {
    std::lock_guard l(m_);
    fijas_[ruta] = std::move(r);
}

void ParPublico::quitar_fija(const std::string& ruta) {
    std::lock_guard l(m_);
    fijas_.erase(ruta);
}

RespuestaFalsa ParPublico::json_roto() {
    return RespuestaFalsa::texto("{\"data\": [{\"title\": \"Luna", 200, "application/json");
}

std::optional<RespuestaFalsa> ParPublico::guion(const std::string& ruta) {
    std::lock_guard l(m_);
    if (auto& c = colas_[ruta]; !c.empty()) {
        RespuestaFalsa r = std::move(c.front());
        c.pop_front();
        return r;
    }
    if (auto it = fijas_.find(ruta); it != fijas_.end()) return it->second;
    return std::nullopt;
}

}  // namespace ondivox::pruebas
