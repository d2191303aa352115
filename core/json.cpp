#include "core/json.h"

#include <cstdint>

#include "core/texto.h"

namespace ondivox {

namespace {

// A text as nlohmann writes it with non-ASCII kept, for the common case of valid UTF-8 (other
// texts go through nlohmann, which replaces what is not UTF-8): a whole dump per key and per
// value, with its own buffer and locale lookup, cost most of the status route's time.
void escribir_texto(const std::string& t, std::string& out) {
    if (!es_utf8(t)) {
        out += Json(t).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    size_t desde = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        auto c = static_cast<unsigned char>(t[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(t, desde, i - desde);
        desde = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += HEX[c >> 4];
                out += HEX[c & 0xF];
        }
    }
    out.append(t, desde, std::string::npos);
    out += '"';
}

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
            escribir_texto(it.key(), out);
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
    } else if (v.is_string()) {
        escribir_texto(v.get_ref<const std::string&>(), out);
    } else if (v.is_boolean()) {
        out += v.get<bool>() ? "true" : "false";
    } else if (v.is_null()) {
        out += "null";
    } else if (v.is_number_integer()) {
        out += v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>())
                                      : std::to_string(v.get<std::int64_t>());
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
