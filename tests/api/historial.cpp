/*
 * Follows the history through its two routes on one server: entries come back newest first, and
 * logging goes on working after a clear.
 */
#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/historial.h"
#include "tests/api/servidor_en_marcha.h"

namespace ondivox::pruebas {
namespace {

TEST(RutasHistorial, leer_y_borrar) {
    ServidorEnMarcha s;
    auto pedir = [&](const std::string& metodo, const std::string& ruta) {
        return crudo(s.puerto(), peticion(s.puerto(), metodo, ruta)).cuerpo;
    };
    EXPECT_EQ(pedir("GET", "/api/historial"), "[]");  // no file yet
    log("Locución", "uno");
    log("Locución", "dos");
    Json h = Json::parse(pedir("GET", "/api/historial"));
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0]["texto"], "dos");
    EXPECT_EQ(pedir("POST", "/api/historial/borrar"), R"({"ok": true})");
    // The null default tells the cases apart: clearing must leave a stored empty array, not a
    // missing file.
    EXPECT_EQ(leer_json("historial", nullptr), Json::array());
    log("Locución", "tres");
    EXPECT_EQ(Json::parse(pedir("GET", "/api/historial")).size(), 1u);
}

}  // namespace
}  // namespace ondivox::pruebas
