// The settings: one record in config.json laid over the defaults. Never cached: every call
// reads the file again, so a saved change counts at once in every thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"

namespace ondivox {

// Every key with its default, in the order the file keeps them.
extern const Json CFG_DEF;

// A new merged settings record, with rb_pass in clear text.
Json cfg();

// The RadioBoss password of a settings record in clear text, whether the record holds it in
// clear or protected. Only the request to RadioBoss calls this.
std::string clave_radioboss(const Json& conf);

// Read-modify-write of the settings under LOCK: `cambiar` gets cfg() and changes it; the
// whole record is then saved with rb_pass protected.
void cambiar_cfg(const std::function<void(Json&)>& cambiar);
// Saves a whole settings record (rb_pass protected) under LOCK.
void guardar_cfg(const Json& c);

struct Programa {
    std::string clave, nombre, proceso, archivo;
};
// The supported playout programs, in order.
extern const std::vector<Programa> PROGRAMAS;

bool es_radioboss();
bool es_radioboss(const Json& c);
std::string nombre_programa();
std::string nombre_programa(const Json& c);

// The music level to use: `nivel` read as a whole number and clamped to 0..100; null, the
// empty text or anything unreadable gives the configured nivel_musica.
long long _nivel(const Json& nivel);
long long _nivel(const Json& nivel, const Json& c);

}  // namespace ondivox
