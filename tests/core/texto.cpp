/*
 * Checks the text helpers and the Regex class on accented letters, emoji and several scripts, then
 * the readers that turn a Json value into a number, a truth value or a field. The text tests are
 * direct pairs of input and answer; the Lectura ones walk tables of cases and print the value on a
 * mismatch. One test shares a single Regex among four threads, each comparing its matches with the
 * same expected table.
 */
#include "core/texto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "core/lectura.h"

namespace ondivox {
namespace {

TEST(Texto, cuenta_y_corta_por_puntos_de_codigo) {
    // Counting bytes of UTF-8 would give 8 here and 12 below, since ó, ñ and ú take two bytes and
    // the emoji four.
    EXPECT_EQ(longitud("Canción"), 7u);
    EXPECT_EQ(longitud("ñandú 🎵"), 7u);
    EXPECT_EQ(cortar("Canción", 6), "Canció");
    EXPECT_EQ(cortar("🎵🎶", 1), "🎵");
    EXPECT_EQ(cortar("abc", 10), "abc");
    // The arguments are a start and a count: skip á, then take three code points. Read as start
    // and end they would give "rb".
    EXPECT_EQ(subtexto("árbol", 1, 3), "rbo");
    // The literal is split because a hex escape takes every hex digit that follows, and b is one.
    EXPECT_EQ(longitud("a\xff"
                       "b"),
              3u);  // a stray byte counts as one replacement character
}

TEST(Texto, mayusculas_minusculas_y_espacios_de_unicode) {
    EXPECT_EQ(mayusculas("ñandú àéïõ"), "ÑANDÚ ÀÉÏÕ");
    EXPECT_EQ(minusculas("BUENAS NOCHES ÁNGEL"), "buenas noches ángel");
    EXPECT_EQ(capitalizar_primera("élite"), "Élite");
    // The no-break space U+00A0 and the ideographic space U+3000 are trimmed like ASCII blanks,
    // while the inner space stays.
    EXPECT_EQ(recortar("\u00a0\t hola mundo \u3000\n"), "hola mundo");
    EXPECT_EQ(recortar(" \t "), "");
}

TEST(Texto, descomposicion_canonica) {
    EXPECT_EQ(nfd("é"), "e\u0301");
    EXPECT_EQ(sin_acentos("Canción ñandú"), "Cancion nandu");
}

TEST(Texto, expresiones_con_palabras_de_cualquier_escritura) {
    Regex palabra(R"(\w+)");
    auto todas = palabra.todas("mañana, Ελλάδα y 東京!");
    // The third match, unchecked below, is the lone "y".
    ASSERT_EQ(todas.size(), 4u);
    EXPECT_EQ(todas[0].grupo(0), "mañana");
    EXPECT_EQ(todas[1].grupo(0), "Ελλάδα");
    EXPECT_EQ(todas[3].grupo(0), "東京");

    Regex buenas(R"(\bbuen[oa]s?\b)", {.ignorar_mayusculas = true});
    EXPECT_TRUE(buenas.contiene("¡BUENAS noches!"));
    // "buena" does match at the start, but the z after it is a word character, so the closing \b
    // fails.
    EXPECT_FALSE(buenas.contiene("buenazo"));
    EXPECT_TRUE(Regex("ÁNGEL", {.ignorar_mayusculas = true}).contiene("ángel"));
    EXPECT_TRUE(Regex(R"(\d{2}:\d{2})").completa("08:30"));
    EXPECT_FALSE(Regex(R"(\d{2}:\d{2})").completa("08:30:00"));
}

// A pattern in steady use is compiled to machine code while other threads match with it; the
// answers stay those of the first uses.
TEST(Texto, una_expresion_muy_usada_responde_igual_desde_varios_hilos) {
    Regex r(R"((\w+)@(\d+)?)", {.ignorar_mayusculas = true});
    // Each text is paired with "group 1|group 2", where "-" marks an optional group that took no
    // part and "" means no match. The last text must still match after a byte that is not valid
    // UTF-8.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"Canción@12", "Canción|12"}, {"ñu@", "ñu|-"}, {"sin arroba", ""}, {"\xff x@3", "x|3"}};
    auto probar = [&] {
        for (auto& [t, esperado] : casos) {
            auto c = r.buscar(t);
            std::string visto = c ? c->grupo(1) + "|" + (c->hay(2) ? c->grupo(2) : "-") : "";
            if (visto != esperado) return false;
        }
        return true;
    };
    std::vector<std::thread> hilos;
    std::atomic<int> fallos{0};
    for (int h = 0; h < 4; ++h)
        hilos.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                if (!probar()) ++fallos;
        });
    // The threads hold references to r, casos and fallos, so they must end before the count is
    // read and before those locals go away.
    for (auto& h : hilos) h.join();
    EXPECT_EQ(fallos, 0);
    EXPECT_TRUE(probar());
}

TEST(Texto, reemplaza_con_funcion_y_divide) {
    Regex r("(\\w)(\\w*)");
    EXPECT_EQ(r.reemplazar(
                  "hola ñu",
                  [](const Regex::Coincidencia& c) { return mayusculas(c.grupo(1)) + c.grupo(2); }),
              "Hola Ñu");
    EXPECT_EQ(Regex(",\\s*").dividir("a, b,c"), (std::vector<std::string>{"a", "b", "c"}));
    // x* matches the empty text at positions 0, 1 and 2, so a dash goes before a, between the
    // letters and after b. The search has to step forward after an empty match or it would never
    // end.
    EXPECT_EQ(Regex("x*").reemplazar("ab", "-"), "-a-b-");
}

TEST(Lectura, numeros_enteros_y_verdad) {
    struct Caso {
        Json v;
        std::optional<long long> entero;
        bool verdad;
    };
    // JSON numbers lose their fraction toward zero (-40.9 gives -40), but a text with a fraction
    // such as "4.5" gives no integer. Truth is separate from being a number: "abc" is true without
    // an integer, and an array holding only 0 is true because it is not empty.
    std::vector<Caso> casos = {
        {40, 40, true},
        {40.9, 40, true},
        {-40.9, -40, true},
        {"40", 40, true},
        {" 40 ", 40, true},
        {"+7", 7, true},
        {"4.5", {}, true},
        {"", {}, false},
        {"abc", {}, true},
        {nullptr, {}, false},
        {true, 1, true},
        {false, 0, false},
        {0, 0, false},
        {0.0, 0, false},
        {Json::array(), {}, false},
        {Json::object(), {}, false},
        {Json::array({0}), {}, true},
    };
    for (auto& c : casos) {
        EXPECT_EQ(entero(c.v), c.entero) << c.v.dump();
        EXPECT_EQ(verdadero(c.v), c.verdad) << c.v.dump();
    }
    Json r = {{"a", nullptr}};
    // A key holding null still counts as present, though texto_de falls back to its default for
    // it.
    EXPECT_TRUE(tiene(r, "a"));
    EXPECT_TRUE(campo(r, "b").is_null());
    EXPECT_TRUE(campo(Json::array(), "a").is_null());
    EXPECT_EQ(texto_de(r, "a", "x"), "x");
}

// Only finite decimal numbers, whether they come as JSON numbers or as texts.
TEST(Lectura, numeros_finitos_y_decimales) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Caso {
        Json v;
        std::optional<double> numero;
    };
    // C's strtod would accept "inf", "NAN(1)" and "0x10", so these cases pin a stricter reading.
    // "1e999" is well formed but overflows a double, and "1e" lacks its exponent digits.
    std::vector<Caso> casos = {
        {40.5, 40.5}, {" -4.5 ", -4.5}, {"1e3", 1000.0}, {".5", 0.5},         {true, 1.0},
        {inf, {}},    {-inf, {}},       {nan, {}},       {"inf", {}},         {"-infinity", {}},
        {"nan", {}},  {"NAN(1)", {}},   {"0x10", {}},    {"1e999", {}},       {"1e", {}},
        {"4,5", {}},  {"", {}},         {nullptr, {}},   {Json::array(), {}},
    };
    for (auto& c : casos) EXPECT_EQ(numero(c.v), c.numero) << c.v.dump();
    // What numero refuses, entero refuses too.
    for (const Json& v : {Json(inf), Json(nan), Json("inf"), Json("nan")})
        EXPECT_EQ(entero(v), std::nullopt) << v.dump();
}

}  // namespace
}  // namespace ondivox
