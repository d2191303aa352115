/*
 * Percent-encodes and decodes text byte by byte, so a multi-byte UTF-8 character becomes several
 * %XX groups; query strings and form values are built on the same encoder.
 */
#include "core/url.h"

#include <cctype>

namespace ondivox {

std::string codificar_url(std::string_view texto, std::string_view tambien) {
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : texto) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
            tambien.find(static_cast<char>(c)) != std::string_view::npos) {
            r += static_cast<char>(c);
        } else {
            r += '%';
            // The high half of the byte comes first: 0xF1 gives F, then 1, so %F1.
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

std::string decodificar_url(std::string_view t) {
    auto valor = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string r;
    for (size_t i = 0; i < t.size(); ++i) {
        // A cut-off escape such as a final %4 fails the length test and is copied as it stands.
        if (t[i] == '%' && i + 2 < t.size() && valor(t[i + 1]) >= 0 && valor(t[i + 2]) >= 0) {
            r += static_cast<char>(valor(t[i + 1]) * 16 + valor(t[i + 2]));
            i += 2;
        } else {
            r += t[i];
        }
    }
    return r;
}

std::string consulta(const std::vector<std::pair<std::string, std::string>>& pares) {
    std::string r;
    for (auto& [k, v] : pares) {
        // An empty list gives an empty text, without the question mark.
        r += r.empty() ? '?' : '&';
        r += codificar_url(k) + "=" + codificar_url(v);
    }
    return r;
}

std::string codificar_formulario(std::string_view texto) {
    std::string c = codificar_url(texto);
    std::string r;
    for (size_t i = 0; i < c.size(); ++i) {
        // A percent sign in the input is already %25 here, so %20 can only come from a blank.
        if (c.compare(i, 3, "%20") == 0) {
            r += '+';
            i += 2;
        } else {
            r += c[i];
        }
    }
    return r;
}

}  // namespace ondivox
