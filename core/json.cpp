#include "core/json.h"

namespace ondivox {

namespace {

// nlohmann writes "a":1 in compact form; the page and the store expect ": " and ", ".
void escribir(const Json& v, std::string& out, int sangria, int nivel) {
    auto salto = [&](int n) {
        if (sangria < 0) return;
        out += '\n';
        out.append(static_cast<size_t>(n * sangria), ' ');
    };
    if (v.is_object() && !v.empty()) {
        out += '{';
        bool primero = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!primero) out += sangria < 0 ? ", " : ",";
            primero = false;
            salto(nivel + 1);
            out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            escribir(it.value(), out, sangria, nivel + 1);
        }
        salto(nivel);
        out += '}';
    } else if (v.is_array() && !v.empty()) {
        out += '[';
        bool primero = true;
        for (auto& e : v) {
            if (!primero) out += sangria < 0 ? ", " : ",";
            primero = false;
            salto(nivel + 1);
            escribir(e, out, sangria, nivel + 1);
        }
        salto(nivel);
        out += ']';
    } else {
        out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace

std::string texto_json(const Json& valor, int sangria) {
    std::string out;
    escribir(valor, out, sangria, 0);
    return out;
}

std::optional<Json> analizar_json(std::string_view texto) {
    Json v = Json::parse(texto, nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

}  // namespace ondivox
