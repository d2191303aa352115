/*
 * Turns a zone name into a table of UTC offsets and answers which offset holds at a given second.
 * cargar_zona() checks the name, finds the database folder, reads the file and has Zona::de_tzif()
 * parse it; a failure at any of these steps gives nullptr. The parser fills the transition table
 * and hands the footer text to ReglaPosix::analizar(). Later lookups use the table up to its last
 * transition and the rule, if there is one, after it.
 */
#include "core/zonas.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>
#include <tuple>

#include "core/momento.h"
#include "core/rutas.h"
#include "platform/sistema.h"

namespace ondivox {

namespace fs = std::filesystem;

namespace {

// --- POSIX TZ text -------------------------------------------------------------------

struct Lector {
    std::string_view t;
    size_t i = 0;
    bool fin() const { return i >= t.size(); }
    // Gives a zero character at the end, so tomar() and its callers need no separate end test.
    char ver() const { return fin() ? '\0' : t[i]; }
    bool tomar(char c) {
        if (ver() != c) return false;
        ++i;
        return true;
    }
    std::optional<long> numero(long maximo) {
        size_t a = i;
        long n = 0;
        while (!fin() && std::isdigit(static_cast<unsigned char>(t[i]))) {
            n = n * 10 + (t[i] - '0');
            // Checked after each digit, so a long run of digits fails before n can overflow.
            if (n > maximo) return std::nullopt;
            ++i;
        }
        if (i == a) return std::nullopt;
        return n;
    }
};

// A zone abbreviation: three or more letters, or anything in <...>.
bool nombre(Lector& l) {
    if (l.tomar('<')) {
        size_t a = l.i;
        while (!l.fin() && l.ver() != '>') {
            char c = l.ver();
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return false;
            ++l.i;
        }
        return l.i - a >= 3 && l.tomar('>');
    }
    size_t a = l.i;
    while (!l.fin() && std::isalpha(static_cast<unsigned char>(l.ver()))) ++l.i;
    return l.i - a >= 3;
}

// [+-]hh[:mm[:ss]] as seconds. Offsets reach 24 hours; change times 167 (the TZif
// extension of POSIX).
std::optional<long> hora(Lector& l, long max_horas = 24) {
    long signo = 1;
    if (l.tomar('-'))
        signo = -1;
    else
        l.tomar('+');
    auto h = l.numero(max_horas);
    if (!h) return std::nullopt;
    long s = *h * 3600;
    if (l.tomar(':')) {
        auto m = l.numero(59);
        if (!m) return std::nullopt;
        s += *m * 60;
        if (l.tomar(':')) {
            auto sg = l.numero(59);
            if (!sg) return std::nullopt;
            s += *sg;
        }
    }
    // The sign covers the whole value: -1:30 is -(3600 + 1800) = -5400.
    return signo * s;
}

bool es_bisiesto(int a) {
    return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
}

int dias_del_mes(int a, int m) {
    static constexpr std::array<int, 12> d = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && es_bisiesto(a) ? 29 : d[static_cast<size_t>(m - 1)];
}

// --- TZif bytes ----------------------------------------------------------------------

struct Bytes {
    std::string_view b;
    size_t i = 0;
    // Needs i <= b.size(), or the unsigned subtraction would wrap. be() checks nothing itself, so
    // callers must ask here first.
    bool quedan(size_t n) const { return b.size() - i >= n; }
    std::uint64_t be(size_t n) {
        std::uint64_t v = 0;
        for (size_t k = 0; k < n; ++k) v = (v << 8) | static_cast<unsigned char>(b[i + k]);
        i += n;
        return v;
    }
};

struct Cabecera {
    char version = 0;
    std::uint32_t isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt;
    // Size of the data block after a header, with times of `ancho` bytes. Each type takes 6 bytes
    // (offset 4, summer flag 1, abbreviation index 1). With 2 transitions, 2 types, 8 abbreviation
    // bytes and width 8 it is 16 + 2 + 12 + 8 = 38.
    size_t datos(size_t ancho) const {
        return timecnt * ancho + timecnt + typecnt * 6ULL + charcnt + leapcnt * (ancho + 4) +
               isstdcnt + isutcnt;
    }
};

std::optional<Cabecera> cabecera(Bytes& r) {
    // The header has 44 bytes: 4 of magic, 1 of version, 15 unused and six 4-byte counts. On
    // success the reader stands at the first data byte.
    if (!r.quedan(44) || r.b.substr(r.i, 4) != "TZif") return std::nullopt;
    Cabecera c;
    c.version = r.b[r.i + 4];
    r.i += 20;
    c.isutcnt = static_cast<std::uint32_t>(r.be(4));
    c.isstdcnt = static_cast<std::uint32_t>(r.be(4));
    c.leapcnt = static_cast<std::uint32_t>(r.be(4));
    c.timecnt = static_cast<std::uint32_t>(r.be(4));
    c.typecnt = static_cast<std::uint32_t>(r.be(4));
    c.charcnt = static_cast<std::uint32_t>(r.be(4));
    // A type index is one byte, hence at most 256 types; at least one is required because
    // Zona::desfase() falls back on the first. The other limits keep the computed block size and
    // the memory reserved within bounds.
    if (c.typecnt == 0 || c.typecnt > 256 || (c.isutcnt && c.isutcnt != c.typecnt) ||
        (c.isstdcnt && c.isstdcnt != c.typecnt) || c.timecnt > 1'000'000 || c.leapcnt > 1'000'000 ||
        c.charcnt > 1'000'000)
        return std::nullopt;
    return c;
}

}  // namespace

std::optional<ReglaPosix> ReglaPosix::analizar(std::string_view tz) {
    Lector l{tz};
    ReglaPosix r;
    if (!nombre(l)) return std::nullopt;
    auto std_ = hora(l);
    if (!std_) return std::nullopt;
    // "CET-1" reads as -3600 and is kept as +3600; "<-03>3" reads as 10800 and is kept as -10800.
    r.estandar_ = -*std_;  // POSIX counts west of UTC
    if (l.fin()) return r;
    if (!nombre(l)) return std::nullopt;
    r.con_verano_ = true;
    // Without an offset of its own, summer time is one hour ahead: "CET-1CEST" gives 7200.
    r.verano_ = r.estandar_ + 3600;
    if (!l.fin() && l.ver() != ',') {
        auto v = hora(l);
        if (!v) return std::nullopt;
        r.verano_ = -*v;
    }
    auto fecha = [&](Fecha& f) {
        if (!l.tomar(',')) return false;
        if (l.tomar('J')) {
            f.clase = 'J';
            auto n = l.numero(365);
            if (!n || *n < 1) return false;
            f.n = static_cast<int>(*n);
        } else if (l.tomar('M')) {
            f.clase = 'M';
            auto m = l.numero(12);
            if (!m || *m < 1 || !l.tomar('.')) return false;
            auto s = l.numero(5);
            if (!s || *s < 1 || !l.tomar('.')) return false;
            auto d = l.numero(6);
            if (!d) return false;
            f.mes = static_cast<int>(*m);
            f.semana = static_cast<int>(*s);
            f.dia = static_cast<int>(*d);
        } else {
            f.clase = 'N';
            auto n = l.numero(365);
            if (!n) return false;
            f.n = static_cast<int>(*n);
        }
        f.hora = 7200;
        if (l.tomar('/')) {
            auto h = hora(l, 167);
            if (!h) return false;
            f.hora = *h;
        }
        return true;
    };
    if (l.fin()) {
        // No rule given: the United States' rule, as POSIX systems assume.
        r.inicio_ = Fecha{'M', 0, 3, 2, 0, 7200};
        // Together these run from the second Sunday of March to the first Sunday of November, both
        // at 2:00 local time.
        r.fin_ = Fecha{'M', 0, 11, 1, 0, 7200};
        return r;
    }
    // The start is read before the end, and text left over after them makes the whole rule
    // invalid.
    if (!fecha(r.inicio_) || !fecha(r.fin_) || !l.fin()) return std::nullopt;
    return r;
}

// The rule's hour is local time as clocks show it just before the change, so the offset in force
// until then is subtracted. A start at 2:00 with standard offset 3600 falls at 01:00 UTC.
std::int64_t ReglaPosix::cambio_utc(int anio, const Fecha& f, long desfase_antes) const {
    std::int64_t dia = 0;  // days since the epoch of the day of the change
    if (f.clase == 'J') {
        // Day 60 is March 1 in every year: 59 days after January 1 in a common year, 60 in a leap
        // year, where the extra day is added.
        dia = dias_desde_civil(anio, 1, 1) + f.n - 1 + (es_bisiesto(anio) && f.n >= 60 ? 1 : 0);
    } else if (f.clase == 'N') {
        dia = dias_desde_civil(anio, 1, 1) + f.n;
    } else {
        std::int64_t primero = dias_desde_civil(anio, f.mes, 1);
        // The remainder may be negative before 1970, down to -6; adding 11 keeps the sum positive.
        // Day 0 gives 11 % 7 = 4, Thursday.
        int semana_primero =
            static_cast<int>(((primero % 7) + 11) % 7);  // 0 Sunday; 1970-01-01 was a Thursday
        // Week 5 means the last such weekday, so an overshoot steps back a week. For M10.5.0 in
        // 2024, October 1 is a Tuesday (2): d = 1 + 5 + 28 = 34, which becomes 27.
        int d = 1 + (f.dia - semana_primero + 7) % 7 + 7 * (f.semana - 1);
        while (d > dias_del_mes(anio, f.mes)) d -= 7;
        dia = primero + d - 1;
    }
    return dia * 86400 + f.hora - desfase_antes;
}

long ReglaPosix::desfase(std::int64_t epoca) const {
    if (!con_verano_) return estandar_;
    // The standard offset is enough here, since only the year is needed and the neighbouring years
    // are examined as well.
    std::int64_t local = epoca + estandar_;
    int anio, mes, d;
    // Rounds down for negative times too: -1 gives day -1, where plain division would give 0.
    civil_desde_dias(local >= 0 ? local / 86400 : -((-local + 86399) / 86400), anio, mes, d);
    // The changes of the year around it, in order; the last one at or before the time wins.
    // At a tie the start of summer time comes last, so a rule with summer time all year
    // (start on Jan 1, end after Dec 31) keeps it.
    std::array<std::tuple<std::int64_t, int, bool>, 6> cambios;
    size_t n = 0;
    for (int a = anio - 1; a <= anio + 1; ++a) {
        // Each change is computed with the offset it ends: summer time before the end, standard
        // time before the start.
        cambios[n++] = {cambio_utc(a, fin_, verano_), 0, false};
        cambios[n++] = {cambio_utc(a, inicio_, estandar_), 1, true};
    }
    std::sort(cambios.begin(), cambios.end());
    bool verano = false;
    for (auto& [t, _, v] : cambios)
        if (t <= epoca) verano = v;
    return verano ? verano_ : estandar_;
}

std::optional<Zona> Zona::de_tzif(std::string_view bytes) {
    Bytes r{bytes};
    auto c1 = cabecera(r);
    if (!c1) return std::nullopt;
    Cabecera c = *c1;
    size_t ancho = 4;
    // From version 2 on, the first block with 32-bit times is skipped and a second header
    // introduces the same kind of data with 64-bit times. That header's counts replace the first
    // ones.
    if (c.version >= '2') {
        if (!r.quedan(c.datos(4))) return std::nullopt;
        r.i += c.datos(4);
        auto c2 = cabecera(r);
        if (!c2) return std::nullopt;
        c = *c2;
        ancho = 8;
    }
    if (!r.quedan(c.datos(ancho))) return std::nullopt;

    Zona z;
    z.transiciones_.reserve(c.timecnt);
    for (std::uint32_t k = 0; k < c.timecnt; ++k) {
        std::uint64_t v = r.be(ancho);
        // Narrowed to 32 signed bits first so that times before 1970 keep their sign: 0xFFFFFFFF
        // must become -1.
        std::int64_t t = ancho == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v))
                                    : static_cast<std::int64_t>(v);
        // Strict order is what the binary search in desfase() relies on; a repeated time is
        // refused as well.
        if (!z.transiciones_.empty() && t <= z.transiciones_.back()) return std::nullopt;
        z.transiciones_.push_back(t);
    }
    for (std::uint32_t k = 0; k < c.timecnt; ++k) {
        auto tipo = static_cast<std::uint8_t>(r.be(1));
        // Checked here because desfase() indexes the offsets with it unchecked.
        if (tipo >= c.typecnt) return std::nullopt;
        z.tipo_de_.push_back(tipo);
    }
    for (std::uint32_t k = 0; k < c.typecnt; ++k) {
        auto desfase = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.be(4)));
        r.i += 2;  // isdst, abbreviation index
        // The limits are -24:59:59 and +25:59:59 in seconds.
        if (desfase < -89999 || desfase > 93599) return std::nullopt;
        z.desfases_.push_back(desfase);
    }
    // Steps over the abbreviations, leap seconds and indicators to reach the footer; the size
    // check above already covered them.
    r.i += c.charcnt + c.leapcnt * (ancho + 4) + c.isstdcnt + c.isutcnt;

    // A missing or empty footer is accepted and leaves no rule; one without its closing line break
    // is not.
    if (ancho == 8 && r.quedan(1) && r.b[r.i] == '\n') {
        auto fin = r.b.find('\n', r.i + 1);
        if (fin == std::string_view::npos) return std::nullopt;
        auto tz = r.b.substr(r.i + 1, fin - r.i - 1);
        if (!tz.empty()) {
            z.regla_ = ReglaPosix::analizar(tz);
            if (!z.regla_) return std::nullopt;
        }
    }
    return z;
}

long Zona::desfase(std::int64_t epoca) const {
    // Before the first transition the first type applies. A zone without transitions follows its
    // rule if it has one, else that first type.
    if (transiciones_.empty() || epoca < transiciones_.front())
        return transiciones_.empty() && regla_ ? regla_->desfase(epoca) : desfases_.front();
    // At exactly the last transition the table still decides; the rule takes over one second
    // later.
    if (epoca > transiciones_.back() && regla_) return regla_->desfase(epoca);
    // Finds the first transition after the time, so the one before it is in force. With
    // transitions 100, 200, 300 and time 200 it stops at index 2, and index 1 is used. Past the
    // last one without a rule, the last type stays.
    auto it = std::upper_bound(transiciones_.begin(), transiciones_.end(), epoca);
    return desfases_[tipo_de_[static_cast<size_t>(it - transiciones_.begin() - 1)]];
}

std::optional<fs::path> carpeta_zonas() {
    std::error_code ec;
    // An empty variable counts as unset, but one that names no folder ends the search instead of
    // falling back to the other places.
    if (auto v = plataforma::variable("ONDIVOX_ZONAS_DIR"); v && !v->empty()) {
        fs::path carpeta = ruta_de_texto(*v);
        if (fs::is_directory(carpeta, ec)) return carpeta;
        return std::nullopt;
    }
    fs::path junto = plataforma::ruta_modulo_propio().parent_path() / "zoneinfo";
    if (fs::is_directory(junto, ec)) return junto;
    fs::path sistema = "/usr/share/zoneinfo";
    if (fs::is_directory(sistema, ec)) return sistema;
    return std::nullopt;
}

bool nombre_zona_valido(std::string_view n) {
    if (n.empty() || n.size() > 255) return false;
    size_t inicio = 0;
    for (size_t i = 0; i <= n.size(); ++i) {
        // The end of the text closes a part just as a slash does, so the last part is checked too.
        if (i == n.size() || n[i] == '/') {
            if (i == inicio) return false;  // empty part, leading or trailing slash
            inicio = i + 1;
            continue;
        }
        char c = n[i];
        // A dot is not accepted, which rules out "..".
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '+')
            return false;
    }
    return true;
}

std::shared_ptr<const Zona> cargar_zona(const std::string& nombre) {
    // Must come before the path is joined: an absolute name would replace the folder instead of
    // extending it.
    if (!nombre_zona_valido(nombre)) return nullptr;
    auto carpeta = carpeta_zonas();
    if (!carpeta) return nullptr;
    auto bytes = plataforma::leer_archivo(*carpeta / ruta_de_texto(nombre));
    if (!bytes) return nullptr;
    auto z = Zona::de_tzif(*bytes);
    if (!z) return nullptr;
    return std::make_shared<const Zona>(std::move(*z));
}

}  // namespace ondivox
