// Sound on Linux: MP3 decoded by libmpg123 and played through the PulseAudio protocol (served
// by PulseAudio or PipeWire); other programs' volumes are their playback streams' volumes.
// The libraries are loaded on first use: libpulse alone brings some thirty more libraries, a
// cost at every start-up paid even by stations that never play a voice here.
#include "platform/audio.h"

#include <dlfcn.h>
#include <mpg123.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace ondivox::plataforma {

namespace fs = std::filesystem;

// The failures thrown in reproducir_archivo start in lower case, so they read on after this
// prefix.
const char* const PREFIJO_FALLO_REPRODUCCION = "No se pudo reproducir el audio: ";
const char* const PREFIJO_FALLO_MEZCLADOR = "No se pudo leer el mezclador de sonido: ";

namespace {

// The name a symbol is exported by: mpg123.h renames some functions (large-file variants).
#define ONDIVOX_TEXTO_(x) #x
// The second macro is needed because # does not expand its argument: a renamed mpg123_open has to
// become its new name first and be quoted afterwards, or dlsym would look up the old one.
#define ONDIVOX_TEXTO(x) ONDIVOX_TEXTO_(x)
// The field takes its type from the header's declaration, so calls through it are checked as
// direct calls would be. The :: reaches the global function, which the field of the same name
// hides.
#define ONDIVOX_CAMPO(f) decltype(&::f) f = nullptr;
// Works only where a local `b` holds the library's handle, as in the constructors below.
#define ONDIVOX_RESOLVER(f) resolver(b, ONDIVOX_TEXTO(f), f);

// One library's functions; `fallo` says why they cannot be used (empty when they can).
class Biblioteca {
  public:
    const std::string& fallo() const { return fallo_; }

  protected:
    // Never closed: the functions serve until the process ends.
    void* abrir(const char* nombre, const char* que, const char* de) {
        nombre_ = nombre;
        // RTLD_NOW makes a missing dependency fail here, where it can be reported, and not in the
        // middle of a call.
        void* b = dlopen(nombre, RTLD_NOW | RTLD_LOCAL);
        if (!b)
            fallo_ = std::string("no se encontró la biblioteca ") + que + " " + nombre + " (" + de +
                     ").";
        return b;
    }
    template <class F>
    void resolver(void* b, const char* simbolo, F& f) {
        // The first failure is kept and the remaining fields stay null, which lets the
        // constructors run through the whole list without checks. No function may be called unless
        // fallo() is empty.
        if (!b || !fallo_.empty()) return;
        f = reinterpret_cast<F>(dlsym(b, simbolo));
        if (!f)
            fallo_ = "la biblioteca " + nombre_ + " no tiene la función " + simbolo +
                     " (versión demasiado antigua).";
    }

  private:
    std::string nombre_;
    std::string fallo_;
};

// clang-format off
#define ONDIVOX_FUNCIONES_MPG123(X) \
    X(mpg123_init)                  \
    X(mpg123_new)                   \
    X(mpg123_param)                 \
    X(mpg123_open)                  \
    X(mpg123_getformat)             \
    X(mpg123_format_none)           \
    X(mpg123_format)                \
    X(mpg123_read)                  \
    X(mpg123_close)                 \
    X(mpg123_delete)
// clang-format on

struct Mpg123 : Biblioteca {
    // The same list declares the fields here and fills them in the constructor, so a function
    // added to it gets both.
    ONDIVOX_FUNCIONES_MPG123(ONDIVOX_CAMPO)
    Mpg123() {
        void* b = abrir("libmpg123.so.0", "de MP3", "mpg123");
        ONDIVOX_FUNCIONES_MPG123(ONDIVOX_RESOLVER)
        if (fallo().empty()) mpg123_init();
    }
};

// clang-format off
#define ONDIVOX_FUNCIONES_PULSE(X)         \
    X(pa_usec_to_bytes)                    \
    X(pa_mainloop_new)                     \
    X(pa_mainloop_get_api)                 \
    X(pa_mainloop_prepare)                 \
    X(pa_mainloop_poll)                    \
    X(pa_mainloop_dispatch)                \
    X(pa_mainloop_free)                    \
    X(pa_context_new)                      \
    X(pa_context_connect)                  \
    X(pa_context_get_state)                \
    X(pa_context_disconnect)               \
    X(pa_context_unref)                    \
    X(pa_context_get_sink_input_info_list) \
    X(pa_context_get_sink_input_info)      \
    X(pa_context_set_sink_input_volume)    \
    X(pa_operation_get_state)              \
    X(pa_operation_cancel)                 \
    X(pa_operation_unref)                  \
    X(pa_proplist_gets)                    \
    X(pa_cvolume_max)                      \
    X(pa_cvolume_scale)                    \
    X(pa_sw_volume_to_linear)              \
    X(pa_sw_volume_from_linear)
// clang-format on

struct Pulse : Biblioteca {
    ONDIVOX_FUNCIONES_PULSE(ONDIVOX_CAMPO)
    Pulse() {
        void* b = abrir("libpulse.so.0", "de sonido", "PulseAudio o PipeWire");
        ONDIVOX_FUNCIONES_PULSE(ONDIVOX_RESOLVER)
    }
};

// clang-format off
#define ONDIVOX_FUNCIONES_PULSE_SIMPLE(X) \
    X(pa_simple_new)                      \
    X(pa_simple_write)                    \
    X(pa_simple_drain)                    \
    X(pa_simple_free)
// clang-format on

struct PulseSimple : Biblioteca {
    ONDIVOX_FUNCIONES_PULSE_SIMPLE(ONDIVOX_CAMPO)
    PulseSimple() {
        void* b = abrir("libpulse-simple.so.0", "de sonido", "PulseAudio o PipeWire");
        ONDIVOX_FUNCIONES_PULSE_SIMPLE(ONDIVOX_RESOLVER)
    }
};

// Each library is opened once, by the first thread that needs it.
template <class B>
const B& biblioteca() {
    // The result of the first load stays for the life of the process, a failure included: a
    // library installed later is not seen until a restart.
    static const B b;
    return b;
}

// Throws what biblioteca() merely records, so a reference obtained from here has its functions
// resolved.
template <class B>
const B& cargada() {
    const B& b = biblioteca<B>();
    if (!b.fallo().empty()) throw FalloAudio(b.fallo());
    return b;
}

const Mpg123& mp() {
    return cargada<Mpg123>();
}
const Pulse& pa() {
    return cargada<Pulse>();
}
const PulseSimple& pas() {
    return cargada<PulseSimple>();
}

// Releases the decoder on every way out of reproducir_archivo. The handle exists before a file is
// open in it, hence the separate flag: close only after a successful open, then delete.
struct Decodificador {
    const Mpg123& m;
    mpg123_handle* h = nullptr;
    bool abierto = false;
    ~Decodificador() {
        if (abierto) m.mpg123_close(h);
        if (h) m.mpg123_delete(h);
    }
};

// Freeing the stream drops whatever has not been played yet, which suits a failure; a normal end
// has to drain first.
struct Salida {
    const PulseSimple& p;
    pa_simple* s = nullptr;
    ~Salida() {
        if (s) p.pa_simple_free(s);
    }
};

}  // namespace

// Plays the whole file and returns when its last sample has sounded, blocking the calling thread.
// Each failure is a FalloAudio, and the two holders `d` and `s` free what was acquired up to then.
void reproducir_archivo(const fs::path& ruta, const std::string& nombre) {
    std::error_code ec;
    // With `ec` the check does not throw: a path that cannot be examined counts as a missing file.
    // It comes before the libraries are loaded, so a wrong path costs little.
    if (!fs::is_regular_file(ruta, ec)) throw FalloAudio("el archivo no existe.");
    const Mpg123& m = mp();
    const Pulse& p = pa();
    const PulseSimple& ps = pas();

    Decodificador d{m};
    int err = MPG123_OK;
    d.h = m.mpg123_new(nullptr, &err);
    if (!d.h) throw FalloAudio("no hay decodificador de MP3.");
    // Keeps the library from writing its own messages to the error output.
    m.mpg123_param(d.h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (m.mpg123_open(d.h, ruta.c_str()) != MPG123_OK)
        throw FalloAudio("el archivo no se puede leer.");
    d.abierto = true;
    long hz = 0;
    int canales = 0, codificacion = 0;
    // This reads as far as the first frame, since the sample rate and channels are needed to open
    // the sound stream.
    if (m.mpg123_getformat(d.h, &hz, &canales, &codificacion) != MPG123_OK || hz <= 0 ||
        canales <= 0)
        throw FalloAudio("el archivo no es un MP3 válido.");
    // One output format for the whole file: 16-bit samples at the file's own rate.
    m.mpg123_format_none(d.h);
    m.mpg123_format(d.h, hz, canales, MPG123_ENC_SIGNED_16);

    pa_sample_spec formato{PA_SAMPLE_S16NE, static_cast<uint32_t>(hz),
                           static_cast<uint8_t>(canales)};
    // A quarter of a second ahead of the sound card: the voice starts soon after the call.
    pa_buffer_attr colchon{};
    // All ones leaves a value to the server; only the target length is chosen here.
    colchon.maxlength = static_cast<uint32_t>(-1);
    // For 44100 Hz stereo, a quarter of a second is 11025 frames of 4 bytes, 44100 bytes.
    colchon.tlength = static_cast<uint32_t>(p.pa_usec_to_bytes(250'000, &formato));
    colchon.prebuf = static_cast<uint32_t>(-1);
    colchon.minreq = static_cast<uint32_t>(-1);
    colchon.fragsize = static_cast<uint32_t>(-1);
    Salida s{ps};
    int pa_err = 0;
    // The null arguments stand for the default server, the default output and the default channel
    // map.
    s.s = ps.pa_simple_new(nullptr, "Ondivox", PA_STREAM_PLAYBACK, nullptr, nombre.c_str(),
                           &formato, nullptr, &colchon, &pa_err);
    if (!s.s)
        throw FalloAudio("no hay servidor de sonido (PulseAudio o PipeWire) al que conectarse.");

    // At 44100 Hz stereo a block is 4096 frames, about 93 ms. The write below blocks while the
    // server's buffer is full, and that sets the pace of the loop.
    std::vector<unsigned char> bloque(16384);
    bool alguna = false;
    for (;;) {
        size_t hechos = 0;
        int r = m.mpg123_read(d.h, bloque.data(), bloque.size(), &hechos);
        // The bytes are played before the result is looked at, because a read can hand over
        // samples together with a code other than MPG123_OK.
        if (hechos > 0) {
            alguna = true;
            if (ps.pa_simple_write(s.s, bloque.data(), hechos, &pa_err) < 0)
                throw FalloAudio("el servidor de sonido cortó la reproducción.");
        }
        if (r == MPG123_DONE) break;
        // A new format is an announcement and not an end; the output format was fixed above, so
        // reading just goes on.
        if (r == MPG123_NEW_FORMAT || r == MPG123_OK) continue;
        // A damaged frame in the middle: what was decoded has played; the rest is lost.
        if (!alguna) throw FalloAudio("el archivo no es un MP3 válido.");
        break;
    }
    // Waits for the buffered tail. Without it, freeing the stream would cut off up to the last
    // quarter of a second.
    if (ps.pa_simple_drain(s.s, &pa_err) < 0)
        throw FalloAudio("el servidor de sonido cortó la reproducción.");
}

namespace {

using Reloj = std::chrono::steady_clock;
// A sound server that stops answering never stalls a ducking for long.
constexpr auto LIMITE = std::chrono::seconds(5);

// Declared ahead because a session calls its mixer and the mixer creates sessions; the session's
// methods that need the full class are defined after it.
class MezcladorPulse;

// A handle on one stream, known to the server by its index. It holds a reference to the mixer that
// made it and must not be used after that mixer is gone.
class SesionPulse : public SesionAudio {
  public:
    SesionPulse(MezcladorPulse& m, uint32_t indice, std::string proceso, int pid, pa_cvolume v)
        : m_(m), indice_(indice), proceso_(std::move(proceso)), pid_(pid), canales_(v) {}
    const std::string& proceso() const override { return proceso_; }
    int pid() const override { return pid_; }
    std::optional<double> volumen() override;
    bool fijar_volumen(double v) override;

  private:
    MezcladorPulse& m_;
    uint32_t indice_;
    std::string proceso_;
    int pid_;
    pa_cvolume canales_;  // the last volume seen: its balance between channels is kept
};

// A copy of what is needed from a stream, since the server's description is valid only during the
// callback that receives it.
struct Flujo {
    uint32_t indice;
    std::string proceso;
    int pid;
    pa_cvolume volumen;
};

// Talks to the server without a thread of its own: the loop advances only inside girar(), called
// while connecting and while waiting for an operation. Callbacks therefore run in the caller's
// thread, and as there is no lock, a mixer and its sessions belong to one thread at a time.
class MezcladorPulse : public Mezclador {
  public:
    MezcladorPulse() {
        // Without the library the system has no session interface, as without a server.
        if (const auto& b = biblioteca<Pulse>(); !b.fallo().empty()) {
            fallo_ = b.fallo();
            return;
        }
        // From here a failure just leaves listo_ false; the constructor does not throw for it, and
        // sesiones() reports it.
        bucle_ = pa().pa_mainloop_new();
        if (!bucle_) return;
        ctx_ = pa().pa_context_new(pa().pa_mainloop_get_api(bucle_), "Ondivox");
        if (!ctx_) return;
        // Without autospawn, asking for volumes does not start a sound server where none is
        // running.
        if (pa().pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
        auto limite = Reloj::now() + LIMITE;
        for (;;) {
            auto e = pa().pa_context_get_state(ctx_);
            if (e == PA_CONTEXT_READY) {
                listo_ = true;
                return;
            }
            // A failed context, five seconds gone or a broken loop all end the attempt with listo_
            // still false.
            if (!PA_CONTEXT_IS_GOOD(e) || Reloj::now() > limite || !girar()) return;
        }
    }
    // The context goes before the loop whose interface it uses. When the library is missing both
    // pointers are null, so pa(), which would throw inside a destructor, is not reached.
    ~MezcladorPulse() override {
        sesiones_.clear();
        if (ctx_) {
            pa().pa_context_disconnect(ctx_);
            pa().pa_context_unref(ctx_);
        }
        if (bucle_) pa().pa_mainloop_free(bucle_);
    }

    std::vector<SesionAudio*> sesiones() override {
        if (!fallo_.empty()) throw FalloAudio(fallo_);
        if (!listo_)
            throw FalloAudio("no hay servidor de sonido (PulseAudio o PipeWire) al que conectarse");
        // The callback writes into this local vector, which is sound because esperar() returns
        // only once the operation has ended or been cancelled.
        std::vector<Flujo> flujos;
        if (!esperar(
                pa().pa_context_get_sink_input_info_list(ctx_, &MezcladorPulse::al_flujo, &flujos)))
            throw FalloAudio("el servidor de sonido no respondió");
        std::vector<SesionAudio*> r;
        for (auto& f : flujos) {
            // Sessions are added and not replaced, so pointers from an earlier call stay valid
            // until the mixer is destroyed. Each is allocated on its own, which keeps it in place
            // when the vector grows.
            sesiones_.push_back(
                std::make_unique<SesionPulse>(*this, f.indice, f.proceso, f.pid, f.volumen));
            r.push_back(sesiones_.back().get());
        }
        return r;
    }

    // The stream's volume now; absent when it has ended or the server is gone.
    std::optional<pa_cvolume> volumen_de(uint32_t indice) {
        if (!listo_) return std::nullopt;
        struct Respuesta {
            std::optional<pa_cvolume> v;
        } resp;
        auto cb = [](pa_context*, const pa_sink_input_info* i, int eol, void* datos) {
            // The callback also gets a closing call with `eol` set and no stream; for an index
            // that no longer exists `v` stays empty.
            if (eol == 0 && i && i->has_volume) static_cast<Respuesta*>(datos)->v = i->volume;
        };
        if (!esperar(pa().pa_context_get_sink_input_info(ctx_, indice, cb, &resp)))
            return std::nullopt;
        return resp.v;
    }

    // True only when the server confirmed the change; a stream that has ended gives false.
    bool fijar(uint32_t indice, const pa_cvolume& v) {
        if (!listo_) return false;
        struct Respuesta {
            bool ok = false;
        } resp;
        auto cb = [](pa_context*, int exito, void* datos) {
            static_cast<Respuesta*>(datos)->ok = exito != 0;
        };
        if (!esperar(pa().pa_context_set_sink_input_volume(ctx_, indice, &v, cb, &resp)))
            return false;
        return resp.ok;
    }

  private:
    static void al_flujo(pa_context*, const pa_sink_input_info* i, int eol, void* datos) {
        // Streams whose volume cannot be written are left out, as there would be nothing to do
        // with them.
        if (eol != 0 || !i || !i->has_volume || !i->volume_writable) return;
        auto* flujos = static_cast<std::vector<Flujo>*>(datos);
        const char* binario =
            pa().pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
        const char* pid = pa().pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        // A missing, non-numeric or negative process id becomes 0, meaning unknown.
        int n = pid ? std::atoi(pid) : 0;
        flujos->push_back({i->index, binario ? binario : "", n > 0 ? n : 0, i->volume});
    }

    // One pass of the loop; false when the connection broke.
    bool girar() {
        // Waits at most 0.1 s for activity, so the loops that call this look at their time limit
        // even when the server is silent.
        if (pa().pa_mainloop_prepare(bucle_, 100'000) < 0) return false;
        if (pa().pa_mainloop_poll(bucle_) < 0) return false;
        return pa().pa_mainloop_dispatch(bucle_) >= 0;
    }

    // Runs the loop until the operation ends and takes over the caller's reference to it. A null
    // operation, one that could not be started, is a plain failure.
    bool esperar(pa_operation* op) {
        if (!op) return false;
        auto limite = Reloj::now() + LIMITE;
        bool ok = true;
        while (pa().pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (Reloj::now() > limite || !girar() ||
                !PA_CONTEXT_IS_GOOD(pa().pa_context_get_state(ctx_))) {
                // Cancelling keeps the callback from running later, when the caller's local
                // variables are gone.
                pa().pa_operation_cancel(op);
                ok = false;
                // The connection is given up for good: later calls fail at once and do not each
                // wait another five seconds.
                listo_ = false;
                break;
            }
        }
        // An operation can also stop running because it was cancelled, for instance when the
        // context fails.
        if (ok && pa().pa_operation_get_state(op) != PA_OPERATION_DONE) ok = false;
        pa().pa_operation_unref(op);
        return ok;
    }

    pa_mainloop* bucle_ = nullptr;
    pa_context* ctx_ = nullptr;
    bool listo_ = false;
    std::string fallo_;
    std::vector<std::unique_ptr<SesionPulse>> sesiones_;
};

// Gives the loudest channel on the linear scale and remembers all of them for the next change. A
// server volume of half the normal one reads as 0.5 cubed, 0.125.
std::optional<double> SesionPulse::volumen() {
    auto v = m_.volumen_de(indice_);
    if (!v) return std::nullopt;
    canales_ = *v;
    return pa().pa_sw_volume_to_linear(pa().pa_cvolume_max(&canales_));
}

// Scales the last volume seen so that its loudest channel reaches the wanted one. For 0.125 that
// is 32768, half of 65536: channels at 65536 and 32768 become 32768 and 16384. The stored volume
// changes only if the server accepted it.
bool SesionPulse::fijar_volumen(double v) {
    pa_cvolume nuevo = canales_;
    // The server's volumes are cubic; the engine's are linear, as Windows' session volumes.
    pa().pa_cvolume_scale(&nuevo, pa().pa_sw_volume_from_linear(std::clamp(v, 0.0, 1.0)));
    if (!m_.fijar(indice_, nuevo)) return false;
    canales_ = nuevo;
    return true;
}

}  // namespace

// Returns a mixer even without a library or a server; the failure shows when sesiones() is called.
std::unique_ptr<Mezclador> abrir_mezclador() {
    return std::make_unique<MezcladorPulse>();
}

}  // namespace ondivox::plataforma
