// Records, keys and labels that many subsystems share.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/protegido.h"

namespace ondivox {

// A programmed section has nothing to say now; the text is the reason.
class SinDatos : public std::runtime_error {
  public:
    explicit SinDatos(const std::string& motivo) : std::runtime_error(motivo) {}
};

// On-air modes: key and label, in the order shown to the page.
extern const std::vector<std::pair<std::string, std::string>> MODOS;
extern const std::set<std::string> MODOS_ESPERA;
extern const std::vector<std::string> MODOS_LOCAL;
// The label of a mode key, or absent for a text that is no key.
std::optional<std::string> etiqueta_modo(const std::string& clave);

// Kind labels of on-air items and history entries.
namespace tipos {
inline constexpr const char* LOCUCION = "Locución";
inline constexpr const char* LOCUTOR_AUTOMATICO = "Locutor automático";
inline constexpr const char* PUBLICIDAD = "Publicidad";
inline constexpr const char* PUBLICIDAD_MANUAL = "Publicidad (manual)";
inline constexpr const char* PROGRAMACION = "Programación";
inline constexpr const char* PROGRAMACION_MANUAL = "Programación (manual)";
inline constexpr const char* HORA_EXACTA = "Hora exacta";
inline constexpr const char* SALUDO_OYENTE = "Saludo de oyente";
inline constexpr const char* EFECTO = "Efecto";
inline constexpr const char* MICROFONO = "Micrófono";
}  // namespace tipos

extern const std::vector<std::string> SEGMENTOS;
extern const std::vector<std::string> TEMAS_EXTRA;
extern const std::vector<std::string> SEGMENTOS_PROG;
extern const std::map<std::string, std::string> NOMBRE_SEG;
// The display name of a segment or section key; the key itself when it has none.
std::string nombre_seg(const std::string& clave);

// An on-air item that waits for its moment. Absent optional fields are not sent.
struct Pendiente {
    std::string id;                  // 8 hexadecimal digits
    std::string tipo;                // kind label
    std::string texto;               // display text, at most 120 characters
    std::string modo;                // the mode's label
    std::string desde;               // station time of creation, HH:MM:SS
    std::optional<long long> falta;  // null until the waits set it
    std::optional<std::string> url;  // null when the page cannot listen to the file
    std::string locutor;
    std::optional<bool> cancelado;
    std::optional<std::string> pista;
    std::optional<long long> resto;

    // A new item: id, cut text, mode label from a key (or the text as given), station time.
    static std::shared_ptr<Pendiente> crear(const std::string& tipo, const std::string& texto,
                                            const std::string& modo, std::optional<std::string> url,
                                            const std::string& locutor);
    Json a_json() const;
};

// The pending list; one mutex guards the list and every field of its items.
class ListaPendientes {
  public:
    template <typename F>
    decltype(auto) con(F&& f) {
        std::lock_guard l(m_);
        return std::forward<F>(f)(items_);
    }
    // The list as the status snapshot sends it.
    Json copia();

  private:
    std::mutex m_;  // guards items_ and every field of every item
    std::vector<std::shared_ptr<Pendiente>> items_;
};
// Never destroyed: detached workers may still use it while the process exits.
extern ListaPendientes& PENDIENTES;

// The automatic announcer's state for the engine's lifetime; nothing of it is stored.
struct EstadoAuto {
    double ultima = 0;
    std::string ultima_pista;
    Json textos = Json::array();  // {hora, texto, pista}, newest first, at most 20
    bool trabajando = false;
    std::optional<long long> turno_idx;
    long long rot = 0;
    std::optional<std::string> ult_seg;

    // A text just said goes first in `textos`, said now.
    void anotar_texto(const std::string& texto, const std::string& pista);
};
extern Protegido<EstadoAuto> AUTO;

}  // namespace ondivox
