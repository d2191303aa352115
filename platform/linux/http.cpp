#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>

namespace ondivox::plataforma {

namespace {

void iniciar_curl() {
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transferencia {
    RespuestaHttp* r;
    std::ofstream* archivo = nullptr;
    const std::function<bool(std::uint64_t, std::uint64_t)>* avance = nullptr;
    std::uint64_t escritos = 0;
    bool detenido = false;
};

size_t al_recibir(char* datos, size_t, size_t n, void* u) {
    auto* t = static_cast<Transferencia*>(u);
    if (t->archivo) {
        t->archivo->write(datos, static_cast<std::streamsize>(n));
        if (!*t->archivo) return 0;
    } else {
        t->r->cuerpo.append(datos, n);
    }
    t->escritos += n;
    return n;
}

size_t al_cabecera(char* datos, size_t, size_t n, void* u) {
    auto* r = static_cast<Transferencia*>(u)->r;
    std::string linea(datos, n);
    while (!linea.empty() && (linea.back() == '\n' || linea.back() == '\r')) linea.pop_back();
    if (linea.rfind("HTTP/", 0) == 0) {
        r->cabeceras.clear();  // a new reply after a redirection or a 100 Continue
        return n;
    }
    auto dos = linea.find(':');
    if (dos == std::string::npos) return n;
    std::string k = linea.substr(0, dos);
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string v = linea.substr(dos + 1);
    v.erase(0, v.find_first_not_of(" \t"));
    r->cabeceras.emplace_back(std::move(k), std::move(v));
    return n;
}

int al_avanzar(void* u, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transferencia*>(u);
    if (t->avance && *t->avance && !(*t->avance)(t->escritos, static_cast<std::uint64_t>(total))) {
        t->detenido = true;
        return 1;
    }
    return 0;
}

RespuestaHttp ejecutar(const PeticionHttp& p, Transferencia& t, bool descarga) {
    iniciar_curl();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), curl_easy_cleanup);
    if (!c) throw ErrorHttp(FalloHttp::otro, "curl_easy_init");
    CURL* h = c.get();
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, p.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, p.metodo.c_str());
    if (p.metodo == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (!p.cuerpo.empty() || p.metodo == "POST") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, p.cuerpo.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.cuerpo.size()));
    }
    curl_slist* lista = nullptr;
    for (auto& [k, v] : p.cabeceras) lista = curl_slist_append(lista, (k + ": " + v).c_str());
    lista = curl_slist_append(lista, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> guarda(lista, curl_slist_free_all);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lista);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, p.seguir_redirecciones ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(p.espera_conexion * 1000)));
    if (descarga) {
        // A download may take long; only silence ends it.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::ceil(p.espera_respuesta)));
    } else {
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::ceil((p.espera_conexion + p.espera_respuesta) * 1000)));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, al_recibir);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, al_cabecera);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, al_avanzar);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    CURLcode e = curl_easy_perform(h);
    if (e != CURLE_OK) {
        std::string texto = error[0] ? error : curl_easy_strerror(e);
        curl_off_t conectado = 0;
        curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &conectado);
        switch (e) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
            case CURLE_COULDNT_CONNECT:
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_PEER_FAILED_VERIFICATION:
                throw ErrorHttp(FalloHttp::sin_conexion, texto);
            case CURLE_OPERATION_TIMEDOUT:
                throw ErrorHttp(conectado == 0 ? FalloHttp::sin_conexion : FalloHttp::sin_respuesta, texto);
            default:
                throw ErrorHttp(FalloHttp::otro, t.detenido ? "descarga detenida" : texto);
        }
    }
    long estado = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &estado);
    t.r->estado = static_cast<int>(estado);
    return std::move(*t.r);
}

}  // namespace

RespuestaHttp http_pedir(const PeticionHttp& p) {
    RespuestaHttp r;
    Transferencia t{&r};
    return ejecutar(p, t, false);
}

RespuestaHttp http_descargar(const PeticionHttp& p, const std::filesystem::path& destino,
                             const std::function<bool(std::uint64_t, std::uint64_t)>& avance) {
    std::ofstream f(destino, std::ios::binary | std::ios::trunc);
    if (!f) throw ErrorHttp(FalloHttp::otro, "no se puede escribir " + destino.string());
    RespuestaHttp r;
    Transferencia t{&r, &f, &avance};
    return ejecutar(p, t, true);
}

}  // namespace ondivox::plataforma
