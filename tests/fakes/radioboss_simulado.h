// RadioBoss as the engine sees it through its remote control: a playlist whose position
// moves with the engine's clock (virtual in tests, real when run on its own), a crossfade,
// the scheduler with the station's own events, inserted tracks, the microphone and the
// password. It records every request with its clock time, to the millisecond, so a test can
// tell when an overlay fired, and fails the way RadioBoss fails: refused password, error
// replies, silence, no listener.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "tests/fakes/servidor_falso.h"

namespace ondivox::pruebas {

struct PistaSimulada {
    PistaSimulada(std::string archivo_, long long largo_ms_ = 180'000, std::string artista_ = "",
                  std::string titulo_ = "", std::string album_ = "", std::string anio_ = "",
                  std::string genero_ = "")
        : archivo(std::move(archivo_)), largo_ms(largo_ms_), artista(std::move(artista_)),
          titulo(std::move(titulo_)), album(std::move(album_)), anio(std::move(anio_)),
          genero(std::move(genero_)) {}
    std::string archivo;  // FILENAME
    long long largo_ms;
    std::string artista, titulo, album, anio, genero;
};

// One request as the simulator received it.
struct PedidoRadioBoss {
    double t = 0;  // the engine's clock at arrival, in seconds, rounded to the millisecond
    // What was asked: "playbackinfo", "schedule/list", "schedule/add", "schedule/run",
    // "schedule/delete", "inserttrack", "next", "mic", or the action as sent.
    std::string que;
    std::vector<std::pair<std::string, std::string>> parametros;  // decoded, in order
    std::string consulta;                                         // as sent

    std::string parametro(const std::string& nombre) const;  // "" when absent
    // One line for a console, the password hidden.
    std::string describir() const;
};

struct EventoSimulado {
    std::string id;
    std::string tarea;     // TaskName
    std::string archivo;   // FileName, entities read back
    long long nivel = 0;   // MuteLev
    bool pausar = false;   // PausePlaylist
    std::string elemento;  // the element as sent by whoever added it
};

struct DisparoSimulado {
    std::string id, archivo;
    long long nivel = 0;
    bool pausar = false;
    double t = 0;            // clock time of the run request, to the millisecond
    long long largo_ms = 0;  // how long the voice plays
};

struct ReproduccionSimulada {
    std::string estado;  // "play", "pause" or "stop"
    long long pos = 0, len = 0;
    size_t indice = 0;                 // in the playlist
    std::string archivo, siguiente;    // FILENAME of the current and the next track, or ""
    bool en_pausa_por_evento = false;  // a pausing overlay is playing
};

class RadioBossSimulado {
  public:
    enum class Bom { siempre, nunca, alterno };
    struct Opciones {
        std::string clave = "clave-rb";
        bool servidor = true;    // listen on a free loopback port; false: only responder()
        long long cruce_ms = 0;  // the next track starts this long before the end
        bool repetir = true;     // the playlist starts again after its last track
        Bom bom = Bom::alterno;  // byte order mark in front of XML replies
        long long largo_insertado_ms = 5000;  // inserted file that is no readable MP3
        long long largo_voz_ms = 3000;        // overlay file that is no readable MP3
        // Called for every request (the standalone program prints them).
        std::function<void(const PedidoRadioBoss&)> observador;
    };

    RadioBossSimulado();
    explicit RadioBossSimulado(Opciones o);
    ~RadioBossSimulado();
    RadioBossSimulado(const RadioBossSimulado&) = delete;
    RadioBossSimulado& operator=(const RadioBossSimulado&) = delete;

    // The in-process listener (Opciones::servidor).
    int puerto() const;
    // The defaults with rb_host, rb_port and rb_pass pointing here, RadioBoss as the program.
    Json conf() const;
    Json conf_con_clave(const std::string& clave) const;
    // Stops and resumes listening on the same port (connections refused meanwhile).
    void rechazar();
    void reanudar();

    // The answer to one request; the listener calls this, and so may a program of its own.
    RespuestaFalsa responder(const PeticionRecibida& p);

    // Playlist and transport. Positions move with ondivox::ahora().
    void poner_lista(std::vector<PistaSimulada> pistas);
    void reproducir();
    void pausar();
    void detener();
    void siguiente();
    void ir_a(long long pos_ms);  // within the current track
    void poner_cruce(long long ms);
    std::vector<PistaSimulada> lista() const;
    ReproduccionSimulada reproduccion() const;
    // The playing time of a file RadioBoss is handed (MP3 files are measured otherwise).
    void poner_largo(const std::string& archivo, long long ms);

    // Scheduler.
    std::string agregar_evento_emisora(const std::string& tarea, const std::string& archivo);
    void programador(bool activo);  // off: adds are answered but nothing is listed
    std::vector<EventoSimulado> eventos() const;
    std::vector<DisparoSimulado> disparos() const;
    std::vector<std::string> borrados() const;  // ids, in order

    bool microfono() const;
    void poner_microfono(bool abierto);

    // Every request, oldest first; or only those of one kind (PedidoRadioBoss::que).
    std::vector<PedidoRadioBoss> pedidos() const;
    std::vector<PedidoRadioBoss> pedidos(const std::string& que) const;
    // Waits in real time until at least `n` requests have come.
    bool esperar_pedidos(size_t n, double limite_real = 10) const;

    // Failures: `f` sees each request (after it was recorded, before anything changes) and
    // may answer in RadioBoss's place, with an error reply, silence or a cut connection.
    // It runs without the simulator's lock, so it may wait.
    using Intercepcion = std::function<std::optional<RespuestaFalsa>(const PedidoRadioBoss&)>;
    void interceptar(Intercepcion f);
    // Answers nothing at all until called with false.
    void callar(bool si = true);

    // The reply RadioBoss gives to a wrong password (default: 401 "E001: Wrong password").
    void poner_rechazo(RespuestaFalsa r);

  private:
    struct Estado;
    std::unique_ptr<Estado> e_;
    std::unique_ptr<ServidorFalso> servidor_;
};

// XML attribute reading of the simulator, for its own tests: name="value" or name='value'
// pairs of one element, entities read back.
std::map<std::string, std::string> atributos_xml(const std::string& elemento);

}  // namespace ondivox::pruebas
