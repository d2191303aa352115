// Sound on Windows: voice files through the MCI string interface, other programs' volumes
// through the Core Audio sessions of the default playback device.
#include <windows.h>
// after windows.h
#include <audiopolicy.h>
#include <mmdeviceapi.h>
#include <mmsystem.h>
#include <objbase.h>

#include <algorithm>

#include "platform/audio.h"
#include "platform/windows/unicode.h"

namespace ondivox::plataforma {

namespace fs = std::filesystem;
using windows::ancho;
using windows::estrecho;

// The exceptions thrown below carry just the system's own text; neither prefix is added here.
const char* const PREFIJO_FALLO_REPRODUCCION = "Windows no pudo reproducir el audio: ";
const char* const PREFIJO_FALLO_MEZCLADOR = "No se pudo leer el mezclador de Windows: ";

namespace {

// Falls back to the bare number, such as "error 5", when MCI has no text for the code.
std::string texto_mci(MCIERROR e) {
    wchar_t buf[255] = {};
    if (!::mciGetErrorStringW(e, buf, 255) || !buf[0]) return "error " + std::to_string(e);
    return estrecho(buf);
}

}  // namespace

// Blocks the calling thread until playback ends, because of "wait". The alias ties the open, play
// and close commands together: it goes in unquoted, so it must be a single word, and one already
// in use makes the open fail.
void reproducir_archivo(const fs::path& ruta, const std::string& nombre) {
    std::wstring alias = ancho(nombre);
    wchar_t respuesta[255] = {};
    std::wstring abrir = L"open \"" + ruta.native() + L"\" type mpegvideo alias " + alias;
    if (MCIERROR e = ::mciSendStringW(abrir.c_str(), respuesta, 255, nullptr))
        throw FalloAudio(texto_mci(e));
    // The result is held until after the close, so that a failed play also frees the alias and the
    // file before the exception leaves.
    MCIERROR e = ::mciSendStringW((L"play " + alias + L" wait").c_str(), respuesta, 255, nullptr);
    ::mciSendStringW((L"close " + alias).c_str(), nullptr, 0, nullptr);
    if (e) throw FalloAudio(texto_mci(e));
}

namespace {

// Owns one COM reference and releases it on scope exit, early throws and `continue` included. A
// copy would release the same reference twice, hence none is allowed.
template <typename T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p) p->Release();
    }
    // Lets the holder be passed as an output parameter. It does not release a pointer already
    // held, so each holder is filled once, while empty.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

std::string texto_hr(HRESULT hr) {
    return windows::texto_error(static_cast<DWORD>(hr));
}

// File name without its folder: C:\Apps\radio.exe gives "radio.exe". Empty when the process has
// ended or cannot be opened or queried.
std::string nombre_proceso(DWORD pid) {
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return "";
    wchar_t ruta[MAX_PATH * 4];
    // Capacity in characters on the way in; the query replaces it with the length of the path,
    // without the terminator.
    DWORD n = static_cast<DWORD>(std::size(ruta));
    bool ok = ::QueryFullProcessImageNameW(h, 0, ruta, &n);
    ::CloseHandle(h);
    if (!ok) return "";
    return estrecho(fs::path(std::wstring(ruta, n)).filename().native());
}

// Takes over the caller's reference to the volume interface without adding one, and releases it
// when destroyed. That must happen while COM is still initialised.
class SesionCore : public SesionAudio {
  public:
    SesionCore(ISimpleAudioVolume* v, std::string proceso, int pid)
        : v_(v), proceso_(std::move(proceso)), pid_(pid) {}
    ~SesionCore() override { v_->Release(); }
    const std::string& proceso() const override { return proceso_; }
    int pid() const override { return pid_; }
    std::optional<double> volumen() override {
        float v = 0;
        if (FAILED(v_->GetMasterVolume(&v))) return std::nullopt;
        return static_cast<double>(v);
    }
    bool fijar_volumen(double v) override {
        // Out-of-range requests are limited instead of refused: 1.3 sets 1.0 and -0.2 sets 0.
        return SUCCEEDED(v_->SetMasterVolume(static_cast<float>(std::clamp(v, 0.0, 1.0)), nullptr));
    }

  private:
    ISimpleAudioVolume* v_;
    std::string proceso_;
    int pid_;
};

// Create and destroy it on the same thread, since COM is initialised and closed per thread.
class MezcladorCore : public Mezclador {
  public:
    MezcladorCore() : com_(::CoInitialize(nullptr)) {}
    ~MezcladorCore() override {
        // Every interface goes before COM does.
        sesiones_.clear();
        // S_FALSE, for a thread already initialised, counts as success and needs its matching call
        // too. A failed initialisation must not be matched, or it would undo someone else's.
        if (SUCCEEDED(com_)) ::CoUninitialize();
    }

    // Goes from the default playback device to its session manager and then through its sessions.
    // A failure on that way throws, while one session that cannot be examined is just skipped. The
    // mixer owns the sessions: each call adds new ones and keeps the earlier ones, so returned
    // pointers last until the mixer is destroyed.
    std::vector<SesionAudio*> sesiones() override {
        Com<IMMDeviceEnumerator> enumerador;
        HRESULT hr = ::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                        __uuidof(IMMDeviceEnumerator),
                                        reinterpret_cast<void**>(&enumerador));
        if (FAILED(hr)) throw FalloAudio(texto_hr(hr));
        Com<IMMDevice> dispositivo;
        hr = enumerador->GetDefaultAudioEndpoint(eRender, eMultimedia, &dispositivo);
        if (FAILED(hr)) throw FalloAudio(texto_hr(hr));
        Com<IAudioSessionManager2> gestor;
        hr = dispositivo->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr,
                                   reinterpret_cast<void**>(&gestor));
        if (FAILED(hr)) throw FalloAudio(texto_hr(hr));
        Com<IAudioSessionEnumerator> lista;
        hr = gestor->GetSessionEnumerator(&lista);
        if (FAILED(hr)) throw FalloAudio(texto_hr(hr));
        int n = 0;
        hr = lista->GetCount(&n);
        if (FAILED(hr)) throw FalloAudio(texto_hr(hr));
        std::vector<SesionAudio*> r;
        for (int i = 0; i < n; ++i) {
            Com<IAudioSessionControl> control;
            if (FAILED(lista->GetSession(i, &control))) continue;
            Com<IAudioSessionControl2> control2;
            if (FAILED(control->QueryInterface(__uuidof(IAudioSessionControl2),
                                               reinterpret_cast<void**>(&control2))))
                continue;
            DWORD pid = 0;
            if (FAILED(control2->GetProcessId(&pid))) pid = 0;
            // A plain pointer and not a Com, because SesionCore becomes the owner of this
            // reference.
            ISimpleAudioVolume* volumen = nullptr;
            if (FAILED(control->QueryInterface(__uuidof(ISimpleAudioVolume),
                                               reinterpret_cast<void**>(&volumen))))
                continue;
            // Without a process id the session is still listed, with pid 0 and an empty name.
            sesiones_.push_back(std::make_unique<SesionCore>(
                volumen, pid ? nombre_proceso(pid) : std::string(), static_cast<int>(pid)));
            r.push_back(sesiones_.back().get());
        }
        return r;
    }

  private:
    HRESULT com_;
    std::vector<std::unique_ptr<SesionCore>> sesiones_;
};

}  // namespace

// Succeeds even with no playback device: COM and device errors first show when sesiones() is
// called.
std::unique_ptr<Mezclador> abrir_mezclador() {
    return std::make_unique<MezcladorCore>();
}

}  // namespace ondivox::plataforma
