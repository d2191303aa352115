// Start-up figures of the real program: time from launch to the first answer of /api/hola on
// a fresh data folder and on one with an old port file, and resident memory once idle, each
// beside a minimal static server measured in the same run (rounds interleaved, so that a busy
// machine weighs on all alike). The server is also timed with the HTTP client's libraries
// preloaded, and with OpenSSL's, which shows what mapping each alone costs.
//   medir_arranque [RONDAS [CARPETA]]   (CARPETA: where another build's program is, to compare)
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/identificadores.h"
#include "platform/sistema.h"

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace ondivox;
using reloj = std::chrono::steady_clock;  // real time is what is being measured

namespace {

constexpr int PUERTO_MINIMO = 8790;

// One GET /api/hola; true when a whole reply came back.
bool responde(int puerto) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(puerto)}, ec);
    if (ec) return false;
    std::string p =
        "GET /api/hola HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(puerto) + "\r\n\r\n";
    asio::write(s, asio::buffer(p), ec);
    if (ec) return false;
    std::string r;
    asio::read(s, asio::dynamic_buffer(r), ec);
    return ec == asio::error::eof && r.rfind("HTTP/1.", 0) == 0 &&
           r.find(" 200 ") != std::string::npos;
}

std::optional<int> puerto_de(const fs::path& archivo) {
    auto t = plataforma::leer_archivo(archivo);
    if (!t || t->empty()) return std::nullopt;
    try {
        return std::stoi(*t);
    } catch (...) {
        return std::nullopt;
    }
}

// The shared libraries a process has mapped, with the resident bytes of each.
std::map<std::string, std::uint64_t> bibliotecas(int pid) {
    std::map<std::string, std::uint64_t> r;
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
    std::string linea, actual;
    while (std::getline(f, linea)) {
        std::istringstream ss(linea);
        std::string primero;
        ss >> primero;
        if (primero == "Rss:") {
            std::uint64_t kb = 0;
            ss >> kb;
            if (!actual.empty()) r[actual] += kb * 1024;
        } else if (primero.find('-') != std::string::npos && primero.back() != ':') {
            std::string campo, ruta;
            for (int i = 0; i < 4; ++i) ss >> campo;
            ss >> ruta;
            actual = ruta.find(".so") != std::string::npos ? ruta : "";
        }
    }
    return r;
}

// What the engine needs without its HTTP client; every other library it maps is the client's.
bool propia(const std::string& ruta) {
    for (const char* n : {"/ld-linux", "/libc.so", "/libm.so", "/libstdc++", "/libgcc_s",
                          "/libpcre2-8", "/libutf8proc", "/libcrypto", "/libondivox"})
        if (ruta.find(n) != std::string::npos) return true;
    return false;
}

struct Caso {
    const char* nombre;
    std::vector<double> ms;
    std::optional<std::uint64_t> memoria;
};

struct Vuelta {
    std::optional<double> ms;
    std::optional<std::uint64_t> memoria;
    std::map<std::string, std::uint64_t> bibliotecas;
};

// Launches `programa` and times it until `listo` holds; with `medir`, waits for it to settle
// and reads its memory.
Vuelta una_vuelta(const fs::path& programa, std::vector<std::string> args,
                  std::vector<std::string> entorno, const fs::path& tmp,
                  const std::function<bool()>& listo, bool medir) {
    Vuelta v;
    auto inicio = reloj::now();
    auto pid = plataforma::lanzar_hijo({programa, std::move(args), std::move(entorno), false},
                                       tmp / "salida.txt");
    if (!pid) return v;
    while (reloj::now() - inicio < std::chrono::seconds(20)) {
        if (listo()) {
            v.ms = std::chrono::duration<double, std::milli>(reloj::now() - inicio).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (v.ms && medir) {
        std::this_thread::sleep_for(std::chrono::seconds(2));  // let start-up work settle
        v.memoria = plataforma::memoria_residente(*pid);
        v.bibliotecas = bibliotecas(*pid);
    }
    plataforma::terminar_hijo(*pid);
    return v;
}

void informar(const Caso& c) {
    auto ms = c.ms;
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        std::printf("%-52s sin respuesta\n", c.nombre);
        return;
    }
    std::printf("%-52s mediana %6.2f ms (mín %6.2f, máx %6.2f, %zu vueltas)", c.nombre,
                ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
    if (c.memoria) std::printf(", reposo %.2f MiB", static_cast<double>(*c.memoria) / 1048576.0);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    int rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    fs::path programa = fs::path(argc > 2 ? argv[2] : ONDIVOX_MEDIDAS_BINARIOS) / "ondivox";
    std::vector<std::string> propio;
    for (auto& e : plataforma::entorno())
        if (e.rfind("APPDATA=", 0) != 0 && e.rfind("LD_PRELOAD=", 0) != 0 &&
            e.rfind("ONDIVOX_SERVICIO_URL=", 0) != 0)
            propio.push_back(e);

    Caso minimo{"servidor mínimo", {}, {}};
    Caso minimo_cliente{"servidor mínimo con las bibliotecas del cliente HTTP", {}, {}};
    Caso minimo_crypto{"servidor mínimo con libcrypto", {}, {}};
    Caso nueva{"motor, carpeta de datos nueva", {}, {}};
    Caso vieja{"motor, archivo de puerto viejo", {}, {}};
    std::map<std::string, std::uint64_t> del_motor;
    std::string precarga, crypto;
    bool fallo = false;

    for (int ronda = 0; ronda < rondas; ++ronda) {
        bool medir = ronda == 0;
        for (int viejo = 0; viejo < 2; ++viejo) {
            fs::path tmp = fs::temp_directory_path() / ("ondivox-medida-" + id_corto(8));
            fs::create_directories(tmp / "Ondivox");
            // The port of an engine that is gone: nothing listens there any more.
            if (viejo) std::ofstream(tmp / "Ondivox" / "puerto.txt") << "8765";
            auto entorno = propio;
            entorno.push_back("APPDATA=" + tmp.string());
            // The engine asks the voice service from its start: nobody on loopback.
            entorno.push_back("ONDIVOX_SERVICIO_URL=http://127.0.0.1:9");
            fs::path archivo = tmp / "Ondivox" / "puerto.txt";
            auto v = una_vuelta(
                programa, {"--segundo-plano"}, entorno, tmp,
                [&] {
                    auto p = puerto_de(archivo);
                    return p && responde(*p);
                },
                medir && !viejo);
            Caso& c = viejo ? vieja : nueva;
            if (v.ms)
                c.ms.push_back(*v.ms);
            else
                fallo = true;
            if (v.memoria) {
                c.memoria = v.memoria;
                del_motor = v.bibliotecas;
                for (auto& [ruta, bytes] : del_motor) {
                    if (ruta.find("/libcurl") != std::string::npos) precarga = ruta;
                    if (ruta.find("/libcrypto") != std::string::npos) crypto = ruta;
                }
            }
            fs::remove_all(tmp);
        }
        for (int con = 0; con < 3; ++con) {
            const std::string& lib = con == 1 ? precarga : crypto;
            if (con && lib.empty()) continue;
            fs::path tmp = fs::temp_directory_path() / ("ondivox-medida-" + id_corto(8));
            fs::create_directories(tmp);
            auto entorno = propio;
            if (con) entorno.push_back("LD_PRELOAD=" + lib);
            auto v = una_vuelta(
                ONDIVOX_SERVIDOR_MINIMO, {std::to_string(PUERTO_MINIMO)}, entorno, tmp,
                [] { return responde(PUERTO_MINIMO); }, medir);
            Caso& c = con == 0 ? minimo : con == 1 ? minimo_cliente : minimo_crypto;
            if (v.ms)
                c.ms.push_back(*v.ms);
            else
                fallo = true;
            if (v.memoria) c.memoria = v.memoria;
            fs::remove_all(tmp);
        }
    }

    std::printf("arranque hasta la primera respuesta de /api/hola:\n");
    for (auto* c : {&minimo, &minimo_cliente, &minimo_crypto, &nueva, &vieja})
        if (!c->ms.empty() || c == &nueva || c == &vieja) informar(*c);
    std::uint64_t cliente = 0;
    int n_cliente = 0;
    for (auto& [ruta, bytes] : del_motor)
        if (!propia(ruta)) cliente += bytes, ++n_cliente;
    std::printf(
        "bibliotecas compartidas del motor en reposo: %zu, de ellas %d del cliente HTTP "
        "(%.2f MiB residentes)\n",
        del_motor.size(), n_cliente, static_cast<double>(cliente) / 1048576.0);
    if (fallo) {
        std::fprintf(stderr, "algún arranque no respondió en 20 s\n");
        return 1;
    }
    return 0;
}
