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

// A new merged settings record. A loop pass or a request reads it once and hands it down,
// so one decision never sees two versions of the settings. rb_pass stays as the file has
// it (protected, or plain when written by hand): only clave_radioboss reads it in clear.
Json cfg();

// The RadioBoss password of a settings record in clear text; "" when none is set or the
// protected form cannot be read here (another user or another PC). Called only where
// RadioBoss is asked, and where the page is told whether a password is set.
std::string clave_radioboss(const Json& conf);

// Read-modify-write of the settings under LOCK: `cambiar` gets cfg() and changes it; the
// whole record is then saved.
void cambiar_cfg(const std::function<void(Json&)>& cambiar);
// Saves a whole settings record under LOCK. rb_pass may be the stored form read by cfg(),
// kept as it is, or a new password in clear text, saved protected; a plain value found in
// the file is saved protected too.
void guardar_cfg(const Json& c);

struct Programa {
    std::string clave, nombre, proceso, archivo;
};
// The supported playout programs, in order.
extern const std::vector<Programa> PROGRAMAS;

bool es_radioboss(const Json& conf);
std::string nombre_programa(const Json& conf);

// The music level to use: `nivel` read as a whole number and clamped to 0..100; null, the
// empty text or anything unreadable gives the configured nivel_musica.
long long _nivel(const Json& nivel, const Json& conf);

}  // namespace ondivox
