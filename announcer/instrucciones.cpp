/*
 * Holds the fixed sentences that keep the writer on one theme, and looks them up by key. The song
 * segments "presentar" and "cancion" have no entry here, because redaccion_auto.cpp builds their
 * instruction from the artist card instead.
 */
#include "announcer/instrucciones.h"

namespace ondivox {

namespace {

// Shared by the keys "aviso" and "avisos", so an edit here reaches both. The sentences are Spanish
// because they are sent to the writer as they stand.
const char* const AVISO =
    "Solo lee el aviso de la comunidad con sus datos, sin cambiarlos; no agregues otros temas.";

}  // namespace

const std::map<std::string, std::string> _INSTR_SEC = {
    {"clima",
     "Habla solo del clima de hoy con los datos reales que te doy; nada de horóscopo, noticias "
     "ni canciones."},
    {"noticias",
     "Habla solo de los titulares de noticias que te doy, sin inventar; nada de clima, horóscopo "
     "ni canciones."},
    {"identificacion",
     "Solo identifica la radio con su nombre y un eslogan corto; no presentes canciones ni des "
     "noticias, clima u horóscopo."},
    {"efemerides",
     "Solo un hecho real de un día como hoy; nada de horóscopo, clima, noticias ni canciones."},
    {"frase",
     "Di solo la frase del día: una frase o reflexión breve y su sentido. No hables de "
     "horóscopo, signos del zodiaco, noticias, clima ni canciones."},
    {"horoscopo",
     "Solo el horóscopo de los signos indicados, uno tras otro, sin repetir muletillas entre "
     "signo y signo; menciona el momento del día una sola vez, al inicio; nada de otros temas."},
    {"cumple_artistas",
     "Solo los cumpleaños de artistas de hoy con datos reales; nada de horóscopo, clima ni "
     "noticias."},
    {"cumple_oyentes", "Solo felicita a las personas indicadas; no hables de otros temas."},
    {"aviso", AVISO},
    {"avisos", AVISO},
    {"lluvia", "Solo la alerta de lluvia con los datos reales; nada de otros temas."},
    {"futbol",
     "Solo los resultados y partidos reales que te doy; no inventes marcadores ni hables de "
     "otros temas."},
};

std::string instruccion_sec(const std::string& clave) {
    // find leaves the table untouched and lets an unknown key end as "", so a mistyped key raises
    // no error: the text is then requested without a theme limit.
    auto it = _INSTR_SEC.find(clave);
    return it == _INSTR_SEC.end() ? "" : it->second;
}

}  // namespace ondivox
