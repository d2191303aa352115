/*
 * Handles UTF-8 text by code points and wraps PCRE2 regular expressions. Lengths, cuts, trims and
 * case changes walk the bytes with decodificar, which moves on even over malformed input, so their
 * loops end; text that is encoded again shows a bad byte as U+FFFD, while cuts copy the original
 * bytes. A Regex compiles its pattern when constructed, and each search goes through buscar_con,
 * which asks Impl for the code to run. Finding all matches, replacing and splitting build on that,
 * with offsets in bytes, not code points.
 */
#include "core/texto.h"

#include <atomic>

// Must stand before pcre2.h, which uses it to map the plain function names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <utf8proc.h>

#include <cstdlib>
#include <stdexcept>

namespace ondivox {

namespace {

// Decodes one code point at `i`, moving `i` past it; an invalid byte gives U+FFFD.
char32_t decodificar(std::string_view t, size_t& i) {
    utf8proc_int32_t c = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(t.data() + i),
                              static_cast<utf8proc_ssize_t>(t.size() - i), &c);
    // Only one byte is skipped, so each undecodable byte counts as a code point of its own in
    // lengths and cuts.
    if (n <= 0) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<size_t>(n);
    return static_cast<char32_t>(c);
}

// Byte offset of code point number `n` (or the end).
size_t desplazamiento(std::string_view t, size_t n) {
    size_t i = 0;
    while (n > 0 && i < t.size()) {
        decodificar(t, i);
        --n;
    }
    return i;
}

template <typename F>
std::string mapear(std::string_view t, F f) {
    std::string r;
    r.reserve(t.size());
    for (size_t i = 0; i < t.size();)
        r += a_utf8(static_cast<char32_t>(f(static_cast<utf8proc_int32_t>(decodificar(t, i)))));
    return r;
}

}  // namespace

std::u32string a_u32(std::string_view t) {
    std::u32string r;
    for (size_t i = 0; i < t.size();) r += decodificar(t, i);
    return r;
}

std::string a_utf8(char32_t c) {
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    if (n <= 0) return "\xEF\xBF\xBD";
    return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

std::string a_utf8(std::u32string_view t) {
    std::string r;
    for (char32_t c : t) r += a_utf8(c);
    return r;
}

size_t longitud(std::string_view t) {
    size_t n = 0;
    for (size_t i = 0; i < t.size(); ++n) decodificar(t, i);
    return n;
}

// Counts code points, so no character is split: cutting "año" to 2 gives "añ", which is 3 bytes.
std::string cortar(std::string_view t, size_t n) {
    return std::string(t.substr(0, desplazamiento(t, n)));
}

// The second offset is counted from where the first ended: "canción" from 4 with length 2 gives
// "ió". A start past the end gives an empty text, and npos takes all the rest.
std::string subtexto(std::string_view t, size_t desde, size_t n) {
    size_t a = desplazamiento(t, desde);
    std::string_view resto = t.substr(a);
    return n == std::string::npos ? std::string(resto)
                                  : std::string(resto.substr(0, desplazamiento(resto, n)));
}

std::string minusculas(std::string_view t) {
    return mapear(t, utf8proc_tolower);
}
std::string mayusculas(std::string_view t) {
    return mapear(t, utf8proc_toupper);
}

std::string capitalizar_primera(std::string_view t) {
    size_t i = 0;
    if (t.empty()) return "";
    char32_t c = decodificar(t, i);
    return a_utf8(static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)))) +
           std::string(t.substr(i));
}

std::string minuscula_primera(std::string_view t) {
    size_t i = 0;
    if (t.empty()) return "";
    char32_t c = decodificar(t, i);
    return a_utf8(static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)))) +
           std::string(t.substr(i));
}

bool es_mayuscula(char32_t c) {
    return utf8proc_isupper(static_cast<utf8proc_int32_t>(c)) != 0;
}

bool es_espacio(char32_t c) {
    // Python's str.isspace: the separators, the C0 blanks and U+001C..U+001F, U+0085.
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85) return true;
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    // The category alone is not the whole rule, nor is the bidirectional class: the no-break space
    // U+00A0 is a space separator, but its class is none of the three below.
    auto bidi = utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->bidi_class;
    return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL ||
           cat == UTF8PROC_CATEGORY_ZP || bidi == UTF8PROC_BIDI_CLASS_WS ||
           bidi == UTF8PROC_BIDI_CLASS_B || bidi == UTF8PROC_BIDI_CLASS_S;
}

// The range relies on utf8proc numbering the categories Lu, Ll, Lt, Lm and Lo in a row; the checks
// below rely on the same for marks and numbers.
bool es_letra(char32_t c) {
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO;
}

bool es_digito(char32_t c) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ND;
}

// Letter numbers and other numbers count too, so "½" passes here but fails es_digito.
bool es_alfanumerico(char32_t c) {
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
           (cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO);
}

// Combining marks count, so a decomposed "ó" does not break its word, and connector punctuation
// brings in the underscore.
bool es_palabra(char32_t c) {
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
           (cat >= UTF8PROC_CATEGORY_MN && cat <= UTF8PROC_CATEGORY_ME) ||
           cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_PC;
}

std::string recortar_izquierda(std::string_view t) {
    size_t i = 0;
    while (i < t.size()) {
        size_t j = i;
        if (!es_espacio(decodificar(t, j))) break;
        i = j;
    }
    return std::string(t.substr(i));
}

// Scans from the front, as decoding only goes forward; fin stands after the last non-blank and
// stays 0 for a text of blanks.
std::string recortar_derecha(std::string_view t) {
    size_t fin = 0;
    for (size_t i = 0; i < t.size();) {
        char32_t c = decodificar(t, i);
        if (!es_espacio(c)) fin = i;
    }
    return std::string(t.substr(0, fin));
}

std::string recortar(std::string_view t) {
    return recortar_derecha(recortar_izquierda(t));
}

std::string rellenar(std::string_view plantilla,
                     const std::map<std::string, std::string>& valores) {
    std::string r;
    size_t i = 0;
    while (i < plantilla.size()) {
        size_t a = plantilla.find('{', i);
        size_t b = a == std::string_view::npos ? a : plantilla.find('}', a + 1);
        if (b == std::string_view::npos) break;
        auto v = valores.find(std::string(plantilla.substr(a + 1, b - a - 1)));
        // For an unknown key only the text up to its opening brace is copied, and the search goes
        // on right after it, so a real key can still follow: "{a {hora}" with hora as "10:00"
        // gives "{a 10:00".
        if (v == valores.end()) {
            r.append(plantilla.substr(i, a + 1 - i));
            i = a + 1;
            continue;
        }
        r.append(plantilla.substr(i, a - i));
        // The value itself is not scanned, so braces in it stay as they are.
        r += v->second;
        i = b + 1;
    }
    r.append(plantilla.substr(i));
    return r;
}

std::string nfd(std::string_view t) {
    std::string limpio = a_utf8(a_u32(t));  // utf8proc refuses malformed input
    utf8proc_uint8_t* r = utf8proc_NFD(reinterpret_cast<const utf8proc_uint8_t*>(limpio.c_str()));
    if (!r) return limpio;
    std::string s(reinterpret_cast<char*>(r));
    std::free(r);
    return s;
}

// Decomposing splits "ñ" into n and a combining tilde, and dropping the nonspacing marks leaves
// "n".
std::string sin_acentos(std::string_view t) {
    std::string r;
    std::string d = nfd(t);
    for (size_t i = 0; i < d.size();) {
        char32_t c = decodificar(d, i);
        if (utf8proc_category(static_cast<utf8proc_int32_t>(c)) != UTF8PROC_CATEGORY_MN)
            r += a_utf8(c);
    }
    return r;
}

bool es_utf8(std::string_view t) {
    for (size_t i = 0; i < t.size();) {
        utf8proc_int32_t c = 0;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(t.data() + i),
                                  static_cast<utf8proc_ssize_t>(t.size() - i), &c);
        if (n <= 0) return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

// ---- Regex ----

// Machine code for a pattern costs more than a few interpreted matches, and most patterns are
// used a few times or never (JIT-compiling all of them was a millisecond and 200 kB of every
// start). A pattern in steady use gets it: a copy is compiled and then published, so that no
// thread matches against code being compiled.
constexpr unsigned USOS_PARA_JIT = 32;

struct Regex::Impl {
    pcre2_code* codigo = nullptr;
    std::atomic<pcre2_code*> compilado{nullptr};
    std::atomic<unsigned> usos{0};
    ~Impl() {
        if (auto* c = compilado.load()) pcre2_code_free(c);
        if (codigo) pcre2_code_free(codigo);
    }
    const pcre2_code* para_buscar() {
        // Acquire pairs with the release store below: a thread that sees the pointer also sees the
        // finished code.
        if (auto* c = compilado.load(std::memory_order_acquire)) return c;
        // Exactly one caller sees the count reach the mark.
        if (usos.fetch_add(1, std::memory_order_relaxed) + 1 == USOS_PARA_JIT) {
            pcre2_code* copia = pcre2_code_copy(codigo);
            if (copia && pcre2_jit_compile(copia, PCRE2_JIT_COMPLETE) == 0)
                compilado.store(copia, std::memory_order_release);
            else if (copia)
                pcre2_code_free(copia);  // best effort: interpreted it stays
        }
        // The caller that has just compiled the copy gets this one too; the copy serves later
        // searches. codigo is kept until destruction, because other threads may still be matching
        // with it.
        return codigo;
    }
};

Regex::Regex(std::string_view patron) : Regex(patron, Opciones{}) {}

Regex::Regex(std::string_view patron, Opciones o) : impl_(std::make_unique<Impl>()) {
    // UCP makes classes such as \w follow Unicode, so "ñ" is a word character; MATCH_INVALID_UTF
    // lets a text with malformed bytes be searched instead of refused.
    uint32_t opciones = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (o.ignorar_mayusculas) opciones |= PCRE2_CASELESS;
    if (o.multilinea) opciones |= PCRE2_MULTILINE;
    if (o.punto_todo) opciones |= PCRE2_DOTALL;
    int error = 0;
    PCRE2_SIZE donde = 0;
    impl_->codigo = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(patron.data()), patron.size(),
                                  opciones, &error, &donde, nullptr);
    if (!impl_->codigo) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(error, msg, sizeof msg);
        throw std::invalid_argument("expresión regular inválida: " +
                                    std::string(reinterpret_cast<char*>(msg)));
    }
}

// Defaulted here because deleting through the unique_ptr needs the complete Impl. A Regex that was
// moved from has no Impl and must not search until it is assigned again.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::string Regex::Coincidencia::grupo(size_t i) const {
    if (!hay(i)) return "";
    return std::string(sujeto.substr(grupos[i]->inicio, grupos[i]->fin - grupos[i]->inicio));
}

std::optional<Regex::Coincidencia> Regex::buscar(std::string_view t, size_t desde) const {
    return buscar_con(t, desde, 0);
}

std::optional<Regex::Coincidencia> Regex::buscar_con(std::string_view t, size_t desde,
                                                     unsigned opciones) const {
    // desde is a byte offset, and one equal to the size is allowed, since an empty match can lie
    // at the very end.
    if (desde > t.size()) return std::nullopt;
    const pcre2_code* codigo = impl_->para_buscar();
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> datos(
        pcre2_match_data_create_from_pattern(codigo, nullptr), pcre2_match_data_free);
    // The whole text is passed with a start offset, so lookbehinds and word boundaries still see
    // what precedes desde.
    int rc = pcre2_match(codigo, reinterpret_cast<PCRE2_SPTR>(t.data()), t.size(), desde, opciones,
                         datos.get(), nullptr);
    if (rc < 0) return std::nullopt;
    // Made from the pattern, the match data has one pair for the whole match and one for each
    // group, so grupos keeps its size even when a group took no part.
    uint32_t n = pcre2_get_ovector_count(datos.get());
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(datos.get());
    Coincidencia c;
    c.sujeto = t;
    for (uint32_t i = 0; i < n; ++i) {
        if (ov[2 * i] == PCRE2_UNSET)
            c.grupos.emplace_back(std::nullopt);
        else
            c.grupos.push_back(Coincidencia::Grupo{ov[2 * i], ov[2 * i + 1]});
    }
    return c;
}

// Anchoring within the search makes it try other alternatives until one spans the text: a|ab
// accepts "ab", although the first alternative alone stops after "a".
bool Regex::completa(std::string_view t) const {
    return buscar_con(t, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED).has_value();
}

std::vector<Regex::Coincidencia> Regex::todas(std::string_view t) const {
    std::vector<Coincidencia> r;
    size_t desde = 0;
    while (desde <= t.size()) {
        auto c = buscar(t, desde);
        if (!c) break;
        r.push_back(*c);
        if (c->fin() == c->inicio()) {
            // An empty match: step one code point on so the loop ends.
            size_t i = c->fin();
            if (i >= t.size()) break;
            decodificar(t, i);
            desde = i;
        } else {
            desde = c->fin();
        }
    }
    return r;
}

// The matches are all found first, on the original text, so what f returns is never matched again;
// the gaps between them are copied unchanged.
std::string Regex::reemplazar(std::string_view t,
                              const std::function<std::string(const Coincidencia&)>& f) const {
    std::string r;
    size_t previo = 0;
    for (auto& c : todas(t)) {
        r.append(t.substr(previo, c.inicio() - previo));
        r += f(c);
        previo = c.fin();
    }
    r.append(t.substr(previo));
    return r;
}

// por is put in literally: a $1 in it is not expanded.
std::string Regex::reemplazar(std::string_view t, std::string_view por) const {
    return reemplazar(t, [&](const Coincidencia&) { return std::string(por); });
}

std::vector<std::string> Regex::dividir(std::string_view t) const {
    std::vector<std::string> r;
    size_t previo = 0;
    for (auto& c : todas(t)) {
        // Without this, an empty match at the very start would add an empty first piece. A
        // separator with text there does give one, as two in a row give an empty piece between
        // them.
        if (c.fin() == c.inicio() && c.inicio() == previo && previo == 0) continue;
        r.emplace_back(t.substr(previo, c.inicio() - previo));
        previo = c.fin();
    }
    r.emplace_back(t.substr(previo));
    return r;
}

}  // namespace ondivox
