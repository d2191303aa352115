// IANA time zones read from TZif files (versions 1 to 4), with the POSIX TZ rule of the
// file's footer for times after its last transition. The same code serves every system:
// only the folder the files come from differs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondivox {

// A POSIX TZ rule such as "<-03>3" or "CET-1CEST,M3.5.0,M10.5.0/3".
class ReglaPosix {
  public:
    static std::optional<ReglaPosix> analizar(std::string_view tz);
    // Seconds east of UTC at an epoch second.
    long desfase(std::int64_t epoca) const;

  private:
    struct Fecha {
        char clase = 'M';  // 'J' day 1..365 without Feb 29, 'N' day 0..365, 'M' month.week.day
        int n = 0, mes = 0, semana = 0, dia = 0;
        long hora = 7200;  // local seconds after midnight; may be negative or past 24 h
    };
    std::int64_t cambio_utc(int anio, const Fecha& f, long desfase_antes) const;

    long estandar_ = 0;  // seconds east of UTC
    bool con_verano_ = false;
    long verano_ = 0;
    Fecha inicio_, fin_;
};

class Zona {
  public:
    // Absent when the bytes are no well-formed TZif data.
    static std::optional<Zona> de_tzif(std::string_view bytes);
    // Seconds east of UTC at an epoch second.
    long desfase(std::int64_t epoca) const;

  private:
    std::vector<std::int64_t> transiciones_;  // ascending
    std::vector<std::uint8_t> tipo_de_;       // time type after each transition
    std::vector<long> desfases_;              // UT offset of each time type
    std::optional<ReglaPosix> regla_;
};

// The time-zone database: $ONDIVOX_ZONAS_DIR when set; else a "zoneinfo" folder beside the
// engine body; else the system's. Absent when none of these exists.
std::optional<std::filesystem::path> carpeta_zonas();
// Whether the text can name a zone of the database (no absolute path, no "..").
bool nombre_zona_valido(std::string_view nombre);
// The zone of that IANA name, read from the database; nullptr when it does not know it.
std::shared_ptr<const Zona> cargar_zona(const std::string& nombre);

}  // namespace ondivox
