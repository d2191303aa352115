// The voice service in the test process: every route the engine calls, answered the way the
// real service answers, with replies a test can change per route and a record of every request.
// While it lives, ONDIVOX_SERVICIO_URL points at it, so the engine's client finds it unasked.
//
// Default replies: /api/tts a real MP3 (voz_mp3()), /api/redactar {texto, motor},
// /api/voces a list of three voices, /api/saludos the greetings of the fake's store,
// /api/saludos/audio the MP3 of a greeting with audio, /api/saludos/estado a change of state.
// A body that is not a JSON object, or a route's required field missing, gets 422 with a list
// as `detail`, as the real service's validation answers; an unknown route 404 {"detail": "Not
// Found"}.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/fakes/servidor_falso.h"

namespace ondivox::pruebas {

// A listener's greeting as the service keeps it.
struct SaludoFalso {
    long long id = 0;
    std::string estado = "pendiente";  // "pendiente" until the engine reports "emitido"
    std::string texto_ia;              // the text the service wrote for it
    std::string mensaje;               // what the listener wrote
    bool audio = false;                // the listener sent a recording
    std::string texto_leido;           // the `texto` the engine reported with its last state
};

class ServicioFalso {
  public:
    using Respondedor = ServidorFalso::Respondedor;

    ServicioFalso();
    ~ServicioFalso();  // puts ONDIVOX_SERVICIO_URL back as it was
    ServicioFalso(const ServicioFalso&) = delete;
    ServicioFalso& operator=(const ServicioFalso&) = delete;

    std::string url() const;
    ServidorFalso& servidor() { return servidor_; }

    // --- scripting, per route (e.g. "/api/tts") ---------------------------------------------
    // The standing reply of a route from now on, in place of its default.
    void en(const std::string& ruta, RespuestaFalsa fija);
    void en(const std::string& ruta, Respondedor r);
    // Back to the route's default reply; forgets its queue.
    void por_defecto(const std::string& ruta);
    // Replies used once each, in order, before the standing one (e.g. one failure, then success).
    void encolar(const std::string& ruta, RespuestaFalsa una_vez);

    // Contents of the default replies.
    void audio(std::string mp3);                                          // /api/tts
    void redactar(std::string texto, std::string motor = "Redactor IA");  // /api/redactar
    void voces(Json lista);                                               // /api/voces
    void pagina_saludos(std::string url);                                 // `url` of /api/saludos
    // Adds a greeting and returns its id (1, 2, ...). With audio, /api/saludos/audio serves `mp3`
    // (voz_mp3() when empty).
    long long agregar_saludo(std::string texto_ia, std::string mensaje, bool con_audio = false,
                             std::string mp3 = "");
    std::vector<SaludoFalso> saludos() const;
    std::optional<SaludoFalso> saludo(long long id) const;

    // A writer's reply, for encolar() when each call must get its own text.
    static RespuestaFalsa redactado(const std::string& texto,
                                    const std::string& motor = "Redactor IA");

    // --- failures as the real service shows them ---------------------------------------------
    // Slowness and silence are RespuestaFalsa's own: r.con_demora(segundos),
    // RespuestaFalsa::callar(); a hang-up without a word is RespuestaFalsa::cortar(). A status with
    // a JSON object {"detail": detalle}.
    static RespuestaFalsa fallo(int estado, const Json& detalle);
    // "SIN_DATOS: motivo" from the writer: the section has nothing to say.
    static RespuestaFalsa sin_datos(const std::string& motivo);
    // The proxy's HTML page when the service behind it is down (status 502).
    static RespuestaFalsa pagina_502();
    // Audio that declares its whole length and hangs up halfway through.
    static RespuestaFalsa audio_cortado(const std::string& mp3);
    // Refuses connections until reanudar(), on the same port.
    void rechazar() { servidor_.rechazar(); }
    void reanudar() { servidor_.reanudar(); }

    // --- what the engine asked ---------------------------------------------------------------
    std::vector<PeticionRecibida> peticiones() const { return servidor_.peticiones(); }
    // The JSON bodies sent to one route, in order (null for a body that was not JSON).
    std::vector<Json> cuerpos(const std::string& ruta) const;
    // How many requests reached one route.
    size_t cuantas(const std::string& ruta) const;
    // Waits in real time until at least `n` requests reached the route (work of other threads).
    bool esperar(const std::string& ruta, size_t n,
                 std::chrono::milliseconds limite = std::chrono::seconds(10)) const;

    static const std::vector<std::string>& RUTAS();

  private:
    RespuestaFalsa atender(const PeticionRecibida& p);
    RespuestaFalsa por_ruta(const std::string& ruta, const Json& cuerpo);

    struct Estado;
    std::unique_ptr<Estado> estado_;
    std::optional<std::string> url_anterior_;
    ServidorFalso servidor_;  // last: its threads stop before the state goes
};

}  // namespace ondivox::pruebas
