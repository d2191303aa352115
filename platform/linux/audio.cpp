// Sound on Linux: MP3 decoded by libmpg123 and played through the PulseAudio protocol (served
// by PulseAudio or PipeWire); other programs' volumes are their playback streams' volumes.
#include "platform/audio.h"

#include <mpg123.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

namespace ondivox::plataforma {

namespace fs = std::filesystem;

const char* const PREFIJO_FALLO_REPRODUCCION = "No se pudo reproducir el audio: ";
const char* const PREFIJO_FALLO_MEZCLADOR = "No se pudo leer el mezclador de sonido: ";

namespace {

struct Decodificador {
    mpg123_handle* h = nullptr;
    bool abierto = false;
    ~Decodificador() {
        if (abierto) mpg123_close(h);
        if (h) mpg123_delete(h);
    }
};

struct Salida {
    pa_simple* s = nullptr;
    ~Salida() {
        if (s) pa_simple_free(s);
    }
};

}  // namespace

void reproducir_archivo(const fs::path& ruta, const std::string& nombre) {
    std::error_code ec;
    if (!fs::is_regular_file(ruta, ec)) throw FalloAudio("el archivo no existe.");
    static std::once_flag iniciado;
    std::call_once(iniciado, [] { mpg123_init(); });

    Decodificador d;
    int err = MPG123_OK;
    d.h = mpg123_new(nullptr, &err);
    if (!d.h) throw FalloAudio("no hay decodificador de MP3.");
    mpg123_param(d.h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_open(d.h, ruta.c_str()) != MPG123_OK)
        throw FalloAudio("el archivo no se puede leer.");
    d.abierto = true;
    long hz = 0;
    int canales = 0, codificacion = 0;
    if (mpg123_getformat(d.h, &hz, &canales, &codificacion) != MPG123_OK || hz <= 0 || canales <= 0)
        throw FalloAudio("el archivo no es un MP3 válido.");
    // One output format for the whole file: 16-bit samples at the file's own rate.
    mpg123_format_none(d.h);
    mpg123_format(d.h, hz, canales, MPG123_ENC_SIGNED_16);

    pa_sample_spec formato{PA_SAMPLE_S16NE, static_cast<uint32_t>(hz),
                           static_cast<uint8_t>(canales)};
    // A quarter of a second ahead of the sound card: the voice starts soon after the call.
    pa_buffer_attr colchon{};
    colchon.maxlength = static_cast<uint32_t>(-1);
    colchon.tlength = static_cast<uint32_t>(pa_usec_to_bytes(250'000, &formato));
    colchon.prebuf = static_cast<uint32_t>(-1);
    colchon.minreq = static_cast<uint32_t>(-1);
    colchon.fragsize = static_cast<uint32_t>(-1);
    Salida s;
    int pa_err = 0;
    s.s = pa_simple_new(nullptr, "Ondivox", PA_STREAM_PLAYBACK, nullptr, nombre.c_str(), &formato,
                        nullptr, &colchon, &pa_err);
    if (!s.s)
        throw FalloAudio("no hay servidor de sonido (PulseAudio o PipeWire) al que conectarse.");

    std::vector<unsigned char> bloque(16384);
    bool alguna = false;
    for (;;) {
        size_t hechos = 0;
        int r = mpg123_read(d.h, bloque.data(), bloque.size(), &hechos);
        if (hechos > 0) {
            alguna = true;
            if (pa_simple_write(s.s, bloque.data(), hechos, &pa_err) < 0)
                throw FalloAudio("el servidor de sonido cortó la reproducción.");
        }
        if (r == MPG123_DONE) break;
        if (r == MPG123_NEW_FORMAT || r == MPG123_OK) continue;
        // A damaged frame in the middle: what was decoded has played; the rest is lost.
        if (!alguna) throw FalloAudio("el archivo no es un MP3 válido.");
        break;
    }
    if (pa_simple_drain(s.s, &pa_err) < 0)
        throw FalloAudio("el servidor de sonido cortó la reproducción.");
}

namespace {

using Reloj = std::chrono::steady_clock;
// A sound server that stops answering never stalls a ducking for long.
constexpr auto LIMITE = std::chrono::seconds(5);

class MezcladorPulse;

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

struct Flujo {
    uint32_t indice;
    std::string proceso;
    int pid;
    pa_cvolume volumen;
};

class MezcladorPulse : public Mezclador {
  public:
    MezcladorPulse() {
        bucle_ = pa_mainloop_new();
        if (!bucle_) return;
        ctx_ = pa_context_new(pa_mainloop_get_api(bucle_), "Ondivox");
        if (!ctx_) return;
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
        auto limite = Reloj::now() + LIMITE;
        for (;;) {
            auto e = pa_context_get_state(ctx_);
            if (e == PA_CONTEXT_READY) {
                listo_ = true;
                return;
            }
            if (!PA_CONTEXT_IS_GOOD(e) || Reloj::now() > limite || !girar()) return;
        }
    }
    ~MezcladorPulse() override {
        sesiones_.clear();
        if (ctx_) {
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
        }
        if (bucle_) pa_mainloop_free(bucle_);
    }

    std::vector<SesionAudio*> sesiones() override {
        if (!listo_)
            throw FalloAudio("no hay servidor de sonido (PulseAudio o PipeWire) al que conectarse");
        std::vector<Flujo> flujos;
        if (!esperar(pa_context_get_sink_input_info_list(ctx_, &MezcladorPulse::al_flujo, &flujos)))
            throw FalloAudio("el servidor de sonido no respondió");
        std::vector<SesionAudio*> r;
        for (auto& f : flujos) {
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
            if (eol == 0 && i && i->has_volume) static_cast<Respuesta*>(datos)->v = i->volume;
        };
        if (!esperar(pa_context_get_sink_input_info(ctx_, indice, cb, &resp))) return std::nullopt;
        return resp.v;
    }

    bool fijar(uint32_t indice, const pa_cvolume& v) {
        if (!listo_) return false;
        struct Respuesta {
            bool ok = false;
        } resp;
        auto cb = [](pa_context*, int exito, void* datos) {
            static_cast<Respuesta*>(datos)->ok = exito != 0;
        };
        if (!esperar(pa_context_set_sink_input_volume(ctx_, indice, &v, cb, &resp))) return false;
        return resp.ok;
    }

  private:
    static void al_flujo(pa_context*, const pa_sink_input_info* i, int eol, void* datos) {
        if (eol != 0 || !i || !i->has_volume || !i->volume_writable) return;
        auto* flujos = static_cast<std::vector<Flujo>*>(datos);
        const char* binario = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
        const char* pid = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        int n = pid ? std::atoi(pid) : 0;
        flujos->push_back({i->index, binario ? binario : "", n > 0 ? n : 0, i->volume});
    }

    // One pass of the loop; false when the connection broke.
    bool girar() {
        if (pa_mainloop_prepare(bucle_, 100'000) < 0) return false;
        if (pa_mainloop_poll(bucle_) < 0) return false;
        return pa_mainloop_dispatch(bucle_) >= 0;
    }

    bool esperar(pa_operation* op) {
        if (!op) return false;
        auto limite = Reloj::now() + LIMITE;
        bool ok = true;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            if (Reloj::now() > limite || !girar() ||
                !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_))) {
                pa_operation_cancel(op);
                ok = false;
                listo_ = false;
                break;
            }
        }
        if (ok && pa_operation_get_state(op) != PA_OPERATION_DONE) ok = false;
        pa_operation_unref(op);
        return ok;
    }

    pa_mainloop* bucle_ = nullptr;
    pa_context* ctx_ = nullptr;
    bool listo_ = false;
    std::vector<std::unique_ptr<SesionPulse>> sesiones_;
};

std::optional<double> SesionPulse::volumen() {
    auto v = m_.volumen_de(indice_);
    if (!v) return std::nullopt;
    canales_ = *v;
    return pa_sw_volume_to_linear(pa_cvolume_max(&canales_));
}

bool SesionPulse::fijar_volumen(double v) {
    pa_cvolume nuevo = canales_;
    // The server's volumes are cubic; the engine's are linear, as Windows' session volumes.
    pa_cvolume_scale(&nuevo, pa_sw_volume_from_linear(std::clamp(v, 0.0, 1.0)));
    if (!m_.fijar(indice_, nuevo)) return false;
    canales_ = nuevo;
    return true;
}

}  // namespace

std::unique_ptr<Mezclador> abrir_mezclador() {
    return std::make_unique<MezcladorPulse>();
}

}  // namespace ondivox::plataforma
