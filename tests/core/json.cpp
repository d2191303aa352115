/*
 * Compares texto_json with nlohmann's own dump() for scalars, and with literal text for
 * containers, where texto_json puts a space after each colon and comma. Strings are tried as a
 * value, as a key and inside an indented array, so the three paths must escape alike.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace ondivox {
namespace {

// Every text and number is written as nlohmann writes it with non-ASCII kept, as a value and
// as a key, compact and indented.
TEST(TextoJson, textos_y_numeros_como_los_escribe_nlohmann) {
    const char* textos[] = {
        "",
        "Canción de cuna: ñ, €, 🎵",
        "comillas \" y barra \\ y / tal cual",
        "\b\f\n\r\t fin",
        "\x01\x1f\x7f",
        "\xff roto",
        "corte \xc3",
        "\xe2\x82 medio",
        "\xed\xa0\x80 mitad de par",
        "bien\xc3\xb1 y mal \xc3\x28",
    };
    for (std::string t : textos) {
        // With the replace handler, dump() writes U+FFFD for broken UTF-8 instead of throwing, and
        // texto_json must do the same.
        std::string esperado = Json(t).dump(-1, ' ', false, Json::error_handler_t::replace);
        EXPECT_EQ(texto_json(Json(t)), esperado) << t;
        EXPECT_EQ(texto_json(Json{{t, 1}}), "{" + esperado + ": 1}") << t;
        EXPECT_EQ(texto_json(Json::array({t}), 1), "[\n " + esperado + "\n]") << t;
    }
    // The explicit length keeps the zero byte; built from a plain C string, as in the table above,
    // the text would end at "a".
    std::string nul("a\0b", 3);
    EXPECT_EQ(texto_json(Json(nul)), "\"a\\u0000b\"");
    for (Json n : {Json(0), Json(-7), Json(std::numeric_limits<std::int64_t>::min()),
                   Json(std::numeric_limits<std::uint64_t>::max()), Json(2.5), Json(-0.0),
                   Json(1e300), Json(0.1), Json(3.0)})
        EXPECT_EQ(texto_json(n), n.dump()) << n.dump();
    EXPECT_EQ(texto_json(Json{{"a", true},
                              {"b", false},
                              {"c", nullptr},
                              {"d", Json::object()},
                              {"e", Json::array()}}),
              R"({"a": true, "b": false, "c": null, "d": {}, "e": []})");
}

}  // namespace
}  // namespace ondivox
