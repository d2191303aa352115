#include "core/zonas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "core/momento.h"
#include "tests/fakes/carpeta_temporal.h"

namespace ondivox {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;
using pruebas::leer;

const fs::path SISTEMA = "/usr/share/zoneinfo";

// Every zone of the system database by name; the posix/ and right/ copies are left out.
std::vector<std::string> zonas_del_sistema() {
    std::vector<std::string> r;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(SISTEMA, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        auto rel = fs::relative(it->path(), SISTEMA).generic_string();
        if (it->is_directory() && (rel == "posix" || rel == "right")) {
            it.disable_recursion_pending();
            continue;
        }
        if (rel == "localtime" || !it->is_regular_file() || leer(it->path()).substr(0, 4) != "TZif")
            continue;
        r.push_back(rel);
    }
    return r;
}

int mes_de(const std::string& m) {
    static const std::string meses = "JanFebMarAprMayJunJulAugSepOctNovDec";
    return static_cast<int>(meses.find(m) / 3) + 1;
}

// "Sat Nov 28 04:59:59 1992" of zdump as an epoch second.
std::int64_t epoca_de(const std::string& mes, int dia, const std::string& hms, int anio) {
    int h = std::stoi(hms.substr(0, 2)), m = std::stoi(hms.substr(3, 2)),
        s = std::stoi(hms.substr(6, 2));
    return dias_desde_civil(anio, mes_de(mes), dia) * 86400 + h * 3600 + m * 60 + s;
}

bool hay_zdump() {
    return std::system("zdump --version >/dev/null 2>&1") == 0;
}

struct Comparacion {
    size_t lineas = 0, fallos = 0;
    std::string primeros;  // the first mismatches, for the message
};

// zdump prints both sides of every transition: each line is a UT time and its offset. The
// batches run side by side so that the whole database takes about a second.
Comparacion comparar_con_zdump(const std::vector<std::string>& nombres, const std::string& anios) {
    std::map<std::string, Zona> zonas;
    for (auto& n : nombres) {
        auto z = Zona::de_tzif(leer(SISTEMA / n));
        if (!z) ADD_FAILURE() << n;
        if (z) zonas.emplace(n, std::move(*z));
    }
    CarpetaTemporal tmp;
    const size_t lote = 40;
    auto salida_de = [&](size_t i) {
        return tmp.ruta() / ("salida" + std::to_string(i / lote) + ".txt");
    };
    std::string orden;
    for (size_t i = 0; i < nombres.size(); i += lote) {
        orden += "(zdump -v -c " + anios;
        for (size_t j = i; j < std::min(nombres.size(), i + lote); ++j) orden += " " + nombres[j];
        orden += " > " + salida_de(i).string() + ") & ";
    }
    orden += "wait";
    Comparacion r;
    if (std::system(orden.c_str()) != 0) {
        ADD_FAILURE() << orden;
        return r;
    }
    for (size_t i = 0; i < nombres.size(); i += lote) {
        std::istringstream salida(leer(salida_de(i)));
        std::string linea;
        while (std::getline(salida, linea)) {
            if (linea.find("NULL") != std::string::npos) continue;
            std::istringstream ls(linea);
            std::string zona, semana, mes, hms, ut;
            int dia = 0, anio = 0;
            ls >> zona >> semana >> mes >> dia >> hms >> anio >> ut;
            auto p = linea.rfind("gmtoff=");
            if (ut != "UT" || p == std::string::npos || !zonas.count(zona)) {
                ADD_FAILURE() << "línea de zdump inesperada: " << linea;
                continue;
            }
            long esperado = std::stol(linea.substr(p + 7));
            long obtenido = zonas.at(zona).desfase(epoca_de(mes, dia, hms, anio));
            ++r.lineas;
            if (obtenido != esperado && ++r.fallos <= 10)
                r.primeros += linea + " -> " + std::to_string(obtenido) + "\n";
        }
    }
    return r;
}

TEST(Zonas, cada_zona_del_sistema_coincide_con_zdump_de_1970_a_2037) {
    if (!fs::is_directory(SISTEMA)) GTEST_SKIP() << "no hay base de zonas del sistema";
    if (!hay_zdump()) GTEST_SKIP() << "no hay zdump";
    auto nombres = zonas_del_sistema();
    ASSERT_GT(nombres.size(), 300u);
    auto r = comparar_con_zdump(nombres, "1970,2038");
    EXPECT_GT(r.lineas, 50000u);
    EXPECT_EQ(r.fallos, 0u) << r.primeros;
}

// The files list transitions up to 2037; later times come from the footer's rule. One zone
// for each distinct rule with summer time, checked up to 2100.
TEST(Zonas, la_regla_del_pie_coincide_con_zdump_despues_de_2037) {
    if (!fs::is_directory(SISTEMA)) GTEST_SKIP() << "no hay base de zonas del sistema";
    if (!hay_zdump()) GTEST_SKIP() << "no hay zdump";
    std::map<std::string, std::string> por_regla;
    for (auto& n : zonas_del_sistema()) {
        std::string b = leer(SISTEMA / n);
        auto fin = b.size() - 1;
        auto pie = b.substr(b.rfind('\n', fin - 1) + 1, fin - b.rfind('\n', fin - 1) - 1);
        if (pie.find(',') != std::string::npos) por_regla.emplace(pie, n);
    }
    ASSERT_GT(por_regla.size(), 5u);
    std::vector<std::string> nombres;
    for (auto& [_, n] : por_regla) nombres.push_back(n);
    auto r = comparar_con_zdump(nombres, "2038,2101");
    EXPECT_GT(r.lineas, por_regla.size() * 200);
    EXPECT_EQ(r.fallos, 0u) << r.primeros;
}

// Zones without transitions print nothing above; `date` gives their offset at a few points,
// and twice a year up to 2100 for the zones without summer time.
TEST(Zonas, el_desfase_fuera_de_los_cambios_coincide_con_date) {
    if (!fs::is_directory(SISTEMA)) GTEST_SKIP() << "no hay base de zonas del sistema";
    if (std::system("date -d @0 +%z >/dev/null 2>&1") != 0) GTEST_SKIP() << "no hay date de GNU";
    auto nombres = zonas_del_sistema();
    CarpetaTemporal tmp;
    const std::vector<std::int64_t> instantes = {0,          315532800,  1000000000,
                                                 1750000000, 2100000000, 3500000000};
    {
        std::ofstream f(tmp.ruta() / "zonas.txt");
        for (auto& n : nombres) f << n << "\n";
        std::ofstream g(tmp.ruta() / "instantes.txt");
        for (auto t : instantes) g << "@" << t << "\n";
    }
    std::string orden = "cd " + tmp.ruta().string() +
                        " && while read z; do TZ=\"$z\" date -f instantes.txt +%z || exit 1; done"
                        " < zonas.txt > salida.txt";
    ASSERT_EQ(std::system(orden.c_str()), 0);
    std::istringstream salida(leer(tmp.ruta() / "salida.txt"));
    for (auto& n : nombres) {
        auto z = Zona::de_tzif(leer(SISTEMA / n));
        ASSERT_TRUE(z) << n;
        for (auto t : instantes) {
            std::string zz;
            salida >> zz;
            ASSERT_EQ(zz.size(), 5u) << n;
            long esperado = (zz[0] == '-' ? -1 : 1) *
                            (std::stol(zz.substr(1, 2)) * 3600 + std::stol(zz.substr(3, 2)) * 60);
            // date prints whole minutes; a few zones had offsets in seconds before 1972.
            EXPECT_EQ(z->desfase(t) / 60, esperado / 60) << n << " @" << t;
        }
    }
}

// Rule forms that today's database no longer uses but the format allows.
TEST(Zonas, reglas_posix_poco_comunes) {
    struct Caso {
        const char* tz;
        Momento utc;
        long esperado;
    };
    for (const Caso& k : {
             // Summer time all year: starts Jan 1 00:00, ends after Dec 31.
             Caso{"EST5EDT,0/0,J365/25", Momento::de(2030, 1, 1, 12), -4 * 3600},
             Caso{"EST5EDT,0/0,J365/25", Momento::de(2030, 7, 1, 12), -4 * 3600},
             // Jn never counts Feb 29: J60 is Mar 1 in a leap year too.
             Caso{"AAA0BBB,J60,J300", Momento::de(2028, 2, 29, 23), 0},
             Caso{"AAA0BBB,J60,J300", Momento::de(2028, 3, 1, 3), 3600},
             // n counts from 0 and counts Feb 29: 59 is Feb 29 in a leap year.
             Caso{"AAA0BBB,59,300", Momento::de(2028, 2, 29, 3), 3600},
             Caso{"AAA0BBB,59,300", Momento::de(2028, 2, 28, 23), 0},
             // Southern hemisphere, change times past 24 h and negative.
             Caso{"<-04>4<-03>,M9.1.6/24,M4.1.6/24", Momento::de(2040, 1, 15), -3 * 3600},
             Caso{"<-04>4<-03>,M9.1.6/24,M4.1.6/24", Momento::de(2040, 6, 15), -4 * 3600},
             Caso{"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", Momento::de(2040, 3, 25, 0, 59, 59),
                  -2 * 3600},
             Caso{"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", Momento::de(2040, 3, 25, 1), -3600},
             Caso{"<+0530>-5:30", Momento::de(2040, 3, 25), 5 * 3600 + 1800},
         }) {
        auto r = ReglaPosix::analizar(k.tz);
        ASSERT_TRUE(r) << k.tz;
        EXPECT_EQ(r->desfase(k.utc.segundos()), k.esperado) << k.tz << " " << k.utc.fecha();
    }
    for (const char* malo : {"", "E5", "EST", "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,M3.2.0", "<AB>5",
                             "AAA25", "AAA5BBB,M3.2.0/168,M11.1.0"})
        EXPECT_FALSE(ReglaPosix::analizar(malo)) << malo;
}

// A hand-made version 1 file (32-bit times, no footer) and damaged copies of a real one.
TEST(Zonas, archivo_version_1_y_archivos_danados) {
    auto be32 = [](std::uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
        return s;
    };
    std::string v1 = std::string("TZif") + std::string(16, '\0');
    for (std::uint32_t n : {0u, 0u, 0u, 1u, 2u, 4u}) v1 += be32(n);  // one transition, two types
    v1 += be32(1000000000) + std::string(1, '\1');
    v1 += be32(static_cast<std::uint32_t>(-18000)) + std::string("\0\0", 2);
    v1 += be32(3600) + std::string("\0\0", 2);
    v1 += std::string("AAA\0", 4);
    auto z = Zona::de_tzif(v1);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->desfase(999999999), -18000);
    EXPECT_EQ(z->desfase(1000000000), 3600);
    EXPECT_EQ(z->desfase(4000000000), 3600);

    std::string real = leer(SISTEMA / "Europe/Madrid");
    if (real.empty()) GTEST_SKIP() << "no hay base de zonas del sistema";
    EXPECT_TRUE(Zona::de_tzif(real));
    EXPECT_FALSE(Zona::de_tzif(real.substr(0, real.size() / 2)));
    EXPECT_FALSE(Zona::de_tzif("TZif2"));
    EXPECT_FALSE(Zona::de_tzif("# no es una zona"));
}

// Every cut and thousands of flipped bytes of a real file: refused or read, never a crash
// (the sanitizer builds watch the reads).
TEST(Zonas, archivos_cortados_o_alterados_no_rompen_el_lector) {
    std::string real = leer(SISTEMA / "America/Santiago");
    if (real.empty()) GTEST_SKIP() << "no hay base de zonas del sistema";
    for (size_t n = 0; n < real.size(); ++n) {
        auto z = Zona::de_tzif(real.substr(0, n));
        if (z) z->desfase(2000000000);
    }
    std::mt19937 azar(7);
    for (int i = 0; i < 5000; ++i) {
        std::string b = real;
        for (int k = 0; k < 3; ++k) b[azar() % b.size()] = static_cast<char>(azar());
        if (auto z = Zona::de_tzif(b)) {
            long d = z->desfase(static_cast<std::int64_t>(azar()) * 4 - 4000000000LL);
            EXPECT_LT(std::labs(d), 26 * 3600);
        }
    }
}

TEST(Zonas, nombres_que_no_salen_de_la_base) {
    for (const char* bien : {"America/Guayaquil", "America/Argentina/Buenos_Aires", "Etc/GMT+5",
                             "UTC", "America/Port-au-Prince"})
        EXPECT_TRUE(nombre_zona_valido(bien)) << bien;
    for (const char* mal : {"", "/etc/passwd", "../../etc/passwd", "America/../../x",
                            "America//Lima", "America/", "C:\\x", "Europe/Madrid\n"})
        EXPECT_FALSE(nombre_zona_valido(mal)) << mal;
    EXPECT_EQ(cargar_zona("../../etc/passwd"), nullptr);
    EXPECT_EQ(cargar_zona("Atlantida/Capital"), nullptr);
}

}  // namespace
}  // namespace ondivox
