/*
 * Converts between bytes and Base64 text by packing each group of three bytes into a 24-bit number
 * and cutting it into four 6-bit indexes, or the reverse.
 */
#include "core/base64.h"

#include <cstdint>

namespace ondivox {

namespace {

constexpr const char* ALFABETO = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valor(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string codificar_base64(std::string_view bytes) {
    std::string r;
    r.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to unsigned keeps bytes from 0x80 up from spreading their sign over the other
        // bits. A lone "M" (0x4D) gives n = 0x4D0000, indexes 19 and 16, and so "TQ==".
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        size_t quedan = bytes.size() - i;
        if (quedan > 1) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (quedan > 2) n |= static_cast<unsigned char>(bytes[i + 2]);
        r += ALFABETO[(n >> 18) & 63];
        r += ALFABETO[(n >> 12) & 63];
        r += quedan > 1 ? ALFABETO[(n >> 6) & 63] : '=';
        r += quedan > 2 ? ALFABETO[n & 63] : '=';
    }
    return r;
}

std::optional<std::string> decodificar_base64(std::string_view t) {
    if (t.size() % 4 != 0) return std::nullopt;
    std::string r;
    r.reserve(t.size() / 4 * 3);
    for (size_t i = 0; i < t.size(); i += 4) {
        bool ultimo = i + 4 == t.size();
        int relleno = 0;
        // Padding is recognised only at the end of the last group; any other '=' reaches valor,
        // gets -1 and rejects the text.
        if (ultimo && t[i + 3] == '=') relleno = t[i + 2] == '=' ? 2 : 1;
        std::uint32_t n = 0;
        for (size_t j = 0; j < 4; ++j) {
            if (j >= 4 - static_cast<size_t>(relleno)) {
                // Padding still shifts, so the real bytes keep their places: "TQ==" gives 0x4D0000
                // again, and only its top byte is kept.
                n <<= 6;
                continue;
            }
            int v = valor(t[i + j]);
            if (v < 0) return std::nullopt;
            n = (n << 6) | static_cast<std::uint32_t>(v);
        }
        r += static_cast<char>((n >> 16) & 0xFF);
        if (relleno < 2) r += static_cast<char>((n >> 8) & 0xFF);
        if (relleno < 1) r += static_cast<char>(n & 0xFF);
    }
    return r;
}

}  // namespace ondivox
