#include "platform/voces.h"

#include <windows.h>
// The class ids of the SAPI objects, defined here rather than taken from a library.
#include <initguid.h>
// After both.
#include <sapi.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <stdexcept>

#include "platform/windows/unicode.h"

namespace ondivox::plataforma {

using windows::ancho;
using windows::estrecho;

namespace {

// SPDFID_WaveFormatEx, which the MinGW headers declare but no library defines: a stream of
// the samples described by a WAVEFORMATEX.
constexpr GUID FORMATO_ONDA = {
    0xc31adbae, 0x527f, 0x4ff5, {0xa2, 0x30, 0xf6, 0x2b, 0xb6, 0x1f, 0xf7, 0x0c}};

// Where the voices are registered: the desktop voices, then the newer ones of Windows 10 and
// 11 (Narrator's), which SAPI can speak with where Windows lets it; one that fails says so.
constexpr const wchar_t* CATEGORIAS[] = {
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices",
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech_OneCore\\Voices",
};

// COM on this thread for the length of a call; the server's threads start without it.
class Com {
  public:
    Com() : hr_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~Com() {
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;

  private:
    HRESULT hr_;
};

template <class T>
class Ref {
  public:
    Ref() = default;
    ~Ref() {
        if (p_) p_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T** salida() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

  private:
    T* p_ = nullptr;
};

// A string SAPI hands over, freed as it asks.
std::string tomar(wchar_t* w) {
    if (!w) return "";
    std::string r = estrecho(w);
    ::CoTaskMemFree(w);
    return r;
}

std::string atributo(ISpObjectToken* t, const wchar_t* nombre) {
    Ref<ISpDataKey> a;
    if (FAILED(t->OpenKey(L"Attributes", a.salida()))) return "";
    wchar_t* v = nullptr;
    if (FAILED(a->GetStringValue(nombre, &v))) return "";
    return tomar(v);
}

// Calls `f(token, id)` for every registered voice, each id once.
template <class F>
void recorrer(F&& f) {
    std::vector<std::string> vistos;
    for (const wchar_t* categoria : CATEGORIAS) {
        Ref<ISpObjectTokenCategory> c;
        if (FAILED(::CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL,
                                      IID_PPV_ARGS(c.salida()))) ||
            FAILED(c->SetId(categoria, FALSE)))
            continue;
        Ref<IEnumSpObjectTokens> e;
        ULONG n = 0;
        if (FAILED(c->EnumTokens(nullptr, nullptr, e.salida())) || !e.get() ||
            FAILED(e->GetCount(&n)))
            continue;
        for (ULONG i = 0; i < n; ++i) {
            Ref<ISpObjectToken> t;
            if (FAILED(e->Item(i, t.salida())) || !t.get()) continue;
            wchar_t* w = nullptr;
            if (FAILED(t->GetId(&w))) continue;
            std::string id = tomar(w);
            id = id.substr(id.find_last_of('\\') + 1);
            if (id.empty() || std::find(vistos.begin(), vistos.end(), id) != vistos.end()) continue;
            vistos.push_back(id);
            if (f(t.get(), id)) return;
        }
    }
}

std::wstring xml(const std::string& texto) {
    std::wstring r;
    for (wchar_t c : ancho(texto)) {
        switch (c) {
            case L'&':
                r += L"&amp;";
                break;
            case L'<':
                r += L"&lt;";
                break;
            case L'>':
                r += L"&gt;";
                break;
            case L'"':
                r += L"&quot;";
                break;
            default:
                r += c;
        }
    }
    return r;
}

[[noreturn]] void fallo(const char* que, HRESULT hr) {
    throw std::runtime_error(std::string("la voz de Windows falló al ") + que + " (" +
                             windows::texto_error(static_cast<DWORD>(hr)) + ")");
}

}  // namespace

std::vector<VozDelSistema> voces_del_sistema() {
    Com com;
    std::vector<VozDelSistema> voces;
    recorrer([&](ISpObjectToken* t, const std::string& id) {
        VozDelSistema v;
        v.id = id;
        v.nombre = atributo(t, L"Name");
        if (v.nombre.empty()) v.nombre = id;
        std::string g = atributo(t, L"Gender");
        v.genero = g == "Female" ? "mujer" : g == "Male" ? "hombre" : "";
        // "c0a", or several ids: "c0a;40a". The first is the voice's own.
        std::wstring l = ancho(atributo(t, L"Language"));
        v.idioma = static_cast<unsigned>(std::wcstoul(l.c_str(), nullptr, 16));
        voces.push_back(std::move(v));
        return false;
    });
    return voces;
}

std::vector<std::int16_t> hablar_con_voz_del_sistema(const std::string& id,
                                                     const std::string& texto, const Locucion& l,
                                                     int frecuencia) {
    Com com;
    Ref<ISpVoice> voz;
    HRESULT hr = ::CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_PPV_ARGS(voz.salida()));
    if (FAILED(hr)) fallo("iniciarse", hr);
    bool hallada = false;
    hr = S_OK;
    recorrer([&](ISpObjectToken* t, const std::string& este) {
        if (este != id) return false;
        hallada = true;
        hr = voz->SetVoice(t);
        return true;
    });
    if (!hallada) throw std::runtime_error("Windows no tiene la voz " + id);
    if (FAILED(hr)) fallo("elegir la voz", hr);

    // Into memory: a growing block under a SAPI stream of the format asked for, which SAPI
    // converts the voice's own output to.
    Ref<IStream> memoria;
    hr = ::CreateStreamOnHGlobal(nullptr, TRUE, memoria.salida());
    if (FAILED(hr)) fallo("reservar memoria", hr);
    WAVEFORMATEX formato{};
    formato.wFormatTag = WAVE_FORMAT_PCM;
    formato.nChannels = 1;
    formato.nSamplesPerSec = static_cast<DWORD>(frecuencia);
    formato.wBitsPerSample = 16;
    formato.nBlockAlign = 2;
    formato.nAvgBytesPerSec = formato.nSamplesPerSec * formato.nBlockAlign;
    Ref<ISpStream> flujo;
    hr = ::CoCreateInstance(CLSID_SpStream, nullptr, CLSCTX_ALL, IID_PPV_ARGS(flujo.salida()));
    if (SUCCEEDED(hr)) hr = flujo->SetBaseStream(memoria.get(), FORMATO_ONDA, &formato);
    if (SUCCEEDED(hr)) hr = voz->SetOutput(flujo.get(), FALSE);
    if (FAILED(hr)) fallo("preparar la salida", hr);

    voz->SetRate(std::clamp(l.velocidad, -10, 10));
    std::wstring marcado = L"<pitch absmiddle=\"" + std::to_wstring(std::clamp(l.tono, -10, 10)) +
                           L"\">" + xml(texto) + L"</pitch>";
    hr = voz->Speak(marcado.c_str(), SPF_DEFAULT | SPF_IS_XML, nullptr);
    if (FAILED(hr)) fallo("hablar", hr);

    STATSTG estado{};
    HGLOBAL bloque = nullptr;
    if (FAILED(memoria->Stat(&estado, STATFLAG_NONAME)) ||
        FAILED(::GetHGlobalFromStream(memoria.get(), &bloque)))
        throw std::runtime_error("la voz de Windows no dejó lo que dijo");
    std::vector<std::int16_t> muestras(static_cast<size_t>(estado.cbSize.QuadPart / 2));
    if (!muestras.empty()) {
        const void* datos = ::GlobalLock(bloque);
        if (!datos) throw std::runtime_error("la voz de Windows no dejó lo que dijo");
        std::memcpy(muestras.data(), datos, muestras.size() * 2);
        ::GlobalUnlock(bloque);
    }
    return muestras;
}

}  // namespace ondivox::plataforma
