// UTF-8 text by Unicode code points. Every "character" the engine counts, cuts or compares
// is a code point; bytes that are not UTF-8 are read as U+FFFD.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondivox {

std::u32string a_u32(std::string_view utf8);
std::string a_utf8(std::u32string_view texto);
std::string a_utf8(char32_t c);

// Number of code points.
size_t longitud(std::string_view t);
// The first `n` code points.
std::string cortar(std::string_view t, size_t n);
// Code points [desde, desde + n).
std::string subtexto(std::string_view t, size_t desde, size_t n = std::string::npos);

std::string minusculas(std::string_view t);
std::string mayusculas(std::string_view t);
// First code point in capitals, the rest as it is.
std::string capitalizar_primera(std::string_view t);
// First code point in lower case, the rest as it is.
std::string minuscula_primera(std::string_view t);
// Whether the code point is an upper-case letter (a cased letter in its capital form).
bool es_mayuscula(char32_t c);

bool es_espacio(char32_t c);  // Unicode white space, as str.isspace
bool es_letra(char32_t c);
bool es_digito(char32_t c);  // decimal digit of any script
bool es_alfanumerico(char32_t c);
// Word character of regular expressions: letter, mark, digit or connector (underscore).
bool es_palabra(char32_t c);

// White space stripped from both ends (Unicode white space).
std::string recortar(std::string_view t);
std::string recortar_izquierda(std::string_view t);
std::string recortar_derecha(std::string_view t);

// Every "{nombre}" of the template whose name is a key of `valores` replaced by its value, in
// one pass (a value that holds braces is not filled again); other braces stay as written.
std::string rellenar(std::string_view plantilla, const std::map<std::string, std::string>& valores);

// Canonical decomposition (NFD), and the text without its combining marks.
std::string nfd(std::string_view t);
std::string sin_acentos(std::string_view t);

// Whether the bytes are well-formed UTF-8.
bool es_utf8(std::string_view t);

// Unicode-aware regular expressions (PCRE2 with UTF and UCP): \w, \b, \s and \d follow
// Unicode, and `ignorar_mayusculas` folds accented letters too (Á matches á).
class Regex {
  public:
    struct Opciones {
        bool ignorar_mayusculas = false;
        bool multilinea = false;
        bool punto_todo = false;
    };
    Regex(std::string_view patron);
    Regex(std::string_view patron, Opciones o);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // One match: byte offsets into the searched text, groups[0] is the whole match;
    // an unset group is absent.
    struct Coincidencia {
        struct Grupo {
            size_t inicio, fin;
        };
        std::vector<std::optional<Grupo>> grupos;
        std::string_view sujeto;
        std::string grupo(size_t i) const;  // "" when unset
        bool hay(size_t i) const { return i < grupos.size() && grupos[i].has_value(); }
        size_t inicio() const { return grupos[0]->inicio; }
        size_t fin() const { return grupos[0]->fin; }
    };

    // First match at or after byte `desde`.
    std::optional<Coincidencia> buscar(std::string_view t, size_t desde = 0) const;
    // Whether the whole text matches.
    bool completa(std::string_view t) const;
    bool contiene(std::string_view t) const { return buscar(t).has_value(); }
    std::vector<Coincidencia> todas(std::string_view t) const;
    // Every match replaced by what `f` returns for it.
    std::string reemplazar(std::string_view t,
                           const std::function<std::string(const Coincidencia&)>& f) const;
    // Every match replaced by a fixed text (no group references).
    std::string reemplazar(std::string_view t, std::string_view por) const;
    std::vector<std::string> dividir(std::string_view t) const;

  private:
    std::optional<Coincidencia> buscar_con(std::string_view t, size_t desde,
                                           unsigned opciones) const;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The options of most patterns over spoken text: letter case (accents too) ignored.
inline constexpr Regex::Opciones SIN_MAYUSCULAS{.ignorar_mayusculas = true};

}  // namespace ondivox
