// Voice files: a text turned into an MP3 file of the data folder by the voice service, with a
// note of which announcer speaks in it.
#pragma once

#include <map>
#include <string>

#include "core/json.h"
#include "core/protegido.h"

namespace ondivox {

// Who speaks in the next voice file that this thread makes; empty is nobody in particular.
// Set just before generar_voz, which empties it again.
struct Habla {
    std::string nombre;
};
extern thread_local Habla HABLA;

// Full path of a voice file -> its announcer's name (possibly empty). At most 301 entries: it
// is emptied when a new file finds more than 300.
extern Protegido<std::map<std::string, std::string>> LOCUTOR_DE;
// The announcer of a file; "" when the file is not known.
std::string locutor_de(const std::string& ruta);

// Makes a voice file and returns its full path. `texto`: text or null; `voz_id`: a voice of the
// service's list or null (the service chooses); `intencion`: a delivery hint put in brackets in
// front; `ganancia`: a number (null, "" or 0 for none); `carpeta`: a key of DIRS;
// `sin_silencios`: ask the service to remove silences. Records the thread's HABLA in
// LOCUTOR_DE and empties it. Raises ErrorUsuario for an empty text and for every service failure.
std::string generar_voz(const Json& texto, const Json& voz_id = nullptr,
                        const std::string& intencion = "", const Json& ganancia = 0,
                        const std::string& carpeta = "audios", bool sin_silencios = true);
// The same without the announcer's note.
std::string _generar_voz_base(const Json& texto, const Json& voz_id = nullptr,
                              const std::string& intencion = "", const Json& ganancia = 0,
                              const std::string& carpeta = "audios", bool sin_silencios = true);

// The text sent for speech: trimmed, led by "[intencion] " unless it has a bracket of its own.
// Raises ErrorUsuario when nothing is left.
std::string texto_para_voz(const Json& texto, const std::string& intencion);

// A new voice file name: station time as YYYYMMDD_HHMMSS, "_", 6 random hexadecimal digits, ".mp3".
std::string nombre_voz();

// Whether the service is asked to remove silences for a file that airs in `modo`: always but
// for "despues". An empty or null mode stands for the configured one.
bool compacto(const Json& modo, const Json& conf);
bool compacto(const Json& modo);

// Deletes the files directly in the "audios" folder last modified more than `horas_borrar`
// hours ago (fractions allowed). Files that cannot be examined or deleted are skipped.
void limpiar_audios(const Json& conf);
void limpiar_audios();

}  // namespace ondivox
