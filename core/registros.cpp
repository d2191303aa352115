/*
 * Holds the key and label tables for on-air modes and programme segments, the items that wait to
 * go on air, and the automatic announcer's recent texts. A new item takes its mode label from the
 * table that lists the modes, and becomes JSON when the pending list is copied. The list locks its
 * own mutex for that copy, while the item and announcer methods take no lock and leave it to their
 * caller.
 */
#include "core/registros.h"

#include "core/identificadores.h"
#include "core/reloj.h"
#include "core/texto.h"

namespace ondivox {

const std::vector<std::pair<std::string, std::string>> MODOS = {
    {"entre", "Entre canciones, sin cortes"},   {"salida", "Sobre el final de la canción"},
    {"mitad", "A mitad de la canción"},         {"intro", "Sobre el inicio de la siguiente"},
    {"ahora_encima", "Ya, sobre la música"},    {"ahora_pausa", "Ya, pausando la música"},
    {"ahora_corta", "Ya, cortando la canción"}, {"despues", "Como pista, después de la canción"},
};
// These keys and those of MODOS_LOCAL repeat keys of MODOS, and etiqueta_modo compares them
// exactly, so renaming one means changing each table that has it.
const std::set<std::string> MODOS_ESPERA = {"entre", "intro", "mitad", "salida"};
const std::vector<std::string> MODOS_LOCAL = {"intro", "ahora_encima", "ahora_pausa"};

std::optional<std::string> etiqueta_modo(const std::string& clave) {
    for (auto& [k, etiqueta] : MODOS)
        if (k == clave) return etiqueta;
    return std::nullopt;
}

const std::vector<std::string> SEGMENTOS = {"presentar", "clima", "noticias", "identificacion",
                                            "efemerides"};
const std::vector<std::string> TEMAS_EXTRA = {
    "frase",          "horoscopo", "futbol", "cumple_artistas",
    "cumple_oyentes", "avisos",    "lluvia", "tema"};
const std::vector<std::string> SEGMENTOS_PROG = {
    "presentar", "clima",          "noticias", "identificacion",  "efemerides",
    "saludos",   "cumple_oyentes", "avisos",   "cumple_artistas", "frase",
    "horoscopo", "lluvia",         "futbol"};
const std::map<std::string, std::string> NOMBRE_SEG = {
    {"tema", "Tema del programa"},
    {"presentar", "Presentación"},
    {"cancion", "Historia de la canción"},
    {"clima", "Clima"},
    {"noticias", "Noticias"},
    {"identificacion", "Identificación"},
    {"efemerides", "Efemérides"},
    {"hora", "Hora"},
    {"saludos", "Saludo de oyente"},
    {"cumple_oyentes", "Cumpleaños de oyentes"},
    {"avisos", "Aviso de la comunidad"},
    {"cumple_artistas", "Cumpleaños de artistas"},
    {"frase", "Frase del día"},
    {"horoscopo", "Horóscopo"},
    {"lluvia", "Alerta de lluvia"},
    {"futbol", "Fútbol"},
};

std::string nombre_seg(const std::string& clave) {
    auto it = NOMBRE_SEG.find(clave);
    return it == NOMBRE_SEG.end() ? clave : it->second;
}

// The item is returned outside any list, with falta, cancelado, pista and resto still absent.
std::shared_ptr<Pendiente> Pendiente::crear(const std::string& tipo, const std::string& texto,
                                            const std::string& modo, std::optional<std::string> url,
                                            const std::string& locutor) {
    auto p = std::make_shared<Pendiente>();
    p->id = id_corto(8);
    p->tipo = tipo;
    p->texto = cortar(texto, 120);
    p->modo = etiqueta_modo(modo).value_or(modo);
    p->desde = now().hhmmss();
    p->url = std::move(url);
    p->locutor = locutor;
    return p;
}

// Reads the fields without locking, so an item already in the list must be converted with the
// list's mutex held, as copia() does.
Json Pendiente::a_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["tipo"] = tipo;
    j["texto"] = texto;
    j["modo"] = modo;
    j["desde"] = desde;
    // falta and url are always sent, as null when absent, whereas cancelado, pista and resto get a
    // key only when set.
    j["falta"] = falta ? Json(*falta) : Json(nullptr);
    j["url"] = url ? Json(*url) : Json(nullptr);
    j["locutor"] = locutor;
    if (cancelado) j["cancelado"] = *cancelado;
    if (pista) j["pista"] = *pista;
    if (resto) j["resto"] = *resto;
    return j;
}

// The JSON is built under the lock and holds its own values, so it can be used after the release.
Json ListaPendientes::copia() {
    std::lock_guard l(m_);
    Json r = Json::array();
    for (auto& p : items_) r.push_back(p->a_json());
    return r;
}

void EstadoAuto::anotar_texto(const std::string& texto, const std::string& pista) {
    constexpr size_t TEXTOS = 20;
    // A value that is no array is replaced, since the insertion below needs one.
    if (!textos.is_array()) textos = Json::array();
    // With 20 texts held, the new one makes 21 and the loop drops the last, which is the oldest.
    textos.insert(textos.begin(), Json{{"hora", now().hhmm()}, {"texto", texto}, {"pista", pista}});
    while (textos.size() > TEXTOS) textos.erase(textos.end() - 1);
}

ListaPendientes& PENDIENTES = *new ListaPendientes();
Protegido<EstadoAuto> AUTO;

}  // namespace ondivox
