/*
 * Checks the advert report, which keeps the advert broadcasts between two dates, both included,
 * and writes them as CSV with the oldest first. csv_anuncios is called directly for the choice of
 * rows and the quoting. The route is then called over HTTP for its headers, its guard and its date
 * checks. Its body is compared with what csv_anuncios returns, so the format of the rows is
 * spelled out in one test alone.
 */
#include "api/historial_anuncios.h"

#include <gtest/gtest.h>

#include "core/almacen.h"
#include "core/json.h"
#include "tests/api/servidor_en_marcha.h"

namespace ondivox::pruebas {
namespace {

// modo is Json and not text so that a row can hold null, which the report must write as an empty
// field.
Json entrada(const char* hora, const char* tipo, const char* texto, Json modo, bool ok,
             const char* error = "") {
    return {{"hora", hora}, {"tipo", tipo}, {"texto", texto},
            {"modo", modo}, {"ok", ok},     {"error", error}};
}

// Newest first, as the history stores it.
const Json HISTORIAL = Json::array({
    entrada("2026-03-03 00:00:01", "Publicidad", "Fuera del rango", "", true),
    entrada("2026-03-02 23:59:59", "Publicidad (manual)", "Ferretería \"El Clavo\", centro",
            "Ya, sobre la música", true),
    entrada("2026-03-02 12:00:00", "Locución", "No es publicidad", "", true),
    entrada("2026-03-02 08:00:05", "Publicidad", "Panadería Ñandú", "Entre canciones, sin cortes",
            false, "No salió: empezó un horario sin locución de esta sección"),
    entrada("2026-03-01 00:00:00", "Publicidad", "Dos\r\nlíneas", nullptr, true),
    entrada("2026-02-28 23:59:59", "Publicidad", "Antes", "", true),
});

// The dates sit on the edges: 00:00:00 on 1 March and 23:59:59 on 2 March are in, while the last
// second of 28 February and 00:00:01 on 3 March are out. «Publicidad (manual)» counts as an advert
// and «Locución» does not, so three of the six rows remain.
TEST(HistorialAnuncios, csv_de_las_emisiones_del_rango_en_orden) {
    // A field is quoted when it holds a comma, a quote or a line break; a quote inside it is
    // doubled, and the line break stays in the field. Panadería Ñandú needs none of this and goes
    // bare.
    EXPECT_EQ(csv_anuncios(HISTORIAL, "2026-03-01", "2026-03-02"),
              "fecha,hora,anuncio,modo,resultado,error\r\n"
              "2026-03-01,00:00:00,\"Dos\r\nlíneas\",,emitido,\r\n"
              "2026-03-02,08:00:05,Panadería Ñandú,\"Entre canciones, sin cortes\",no emitido,"
              "No salió: empezó un horario sin locución de esta sección\r\n"
              "2026-03-02,23:59:59,\"Ferretería \"\"El Clavo\"\", centro\",\"Ya, sobre la música\","
              "emitido,\r\n");
    // A history that is not an array gives the header row alone, not a failure.
    EXPECT_EQ(csv_anuncios(Json::object(), "2026-03-01", "2026-03-02"),
              "fecha,hora,anuncio,modo,resultado,error\r\n");
}

class ExportarAnuncios : public ::testing::Test {
  protected:
    RespuestaCruda pedir(const std::string& consulta, bool app = true) {
        return crudo(s.puerto(),
                     peticion(s.puerto(), "GET", "/api/historial/anuncios.csv" + consulta, app));
    }
    ServidorEnMarcha s;
};

TEST_F(ExportarAnuncios, responde_el_csv_del_rango) {
    // Stored directly, without log(), so that the dates are fixed.
    guardar_json("historial", HISTORIAL);
    auto r = pedir("?desde=2026-03-02&hasta=2026-03-02");
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cabecera("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(r.cabecera("Content-Disposition"),
              "attachment; filename=\"anuncios_2026-03-02_2026-03-02.csv\"");
    EXPECT_EQ(r.cuerpo, csv_anuncios(HISTORIAL, "2026-03-02", "2026-03-02"));
    // The comparison above would also pass if both sides held just the header; this proves that a
    // row got through.
    EXPECT_NE(r.cuerpo.find("Panadería Ñandú"), std::string::npos);
    EXPECT_EQ(pedir("?desde=2026-03-02&hasta=2026-03-02", false).estado, 403);
}

TEST_F(ExportarAnuncios, fechas_que_faltan_o_no_valen) {
    // One text serves for both dates missing, one missing, and one present but empty.
    const std::string falta =
        "Indica las fechas «desde» y «hasta» del informe, con la forma AAAA-MM-DD (por ejemplo "
        "2026-03-01).";
    auto mala = [](const char* cual) {
        return std::string("La fecha «") + cual +
               "» no es válida: escríbela con la forma AAAA-MM-DD (por ejemplo 2026-03-01).";
    };
    struct {
        std::string consulta, detalle;
    } casos[] = {
        {"", falta},
        {"?desde=2026-03-01", falta},
        {"?desde=&hasta=2026-03-01", falta},
        {"?desde=2026-3-1&hasta=2026-03-01", mala("desde")},
        {"?desde=2026-02-29&hasta=2026-03-01", mala("desde")},
        {"?desde=2026-03-01&hasta=2026-13-01", mala("hasta")},
        {"?desde=2026-03-01&hasta=%EF%BC%92026-03-01", mala("hasta")},
        {"?desde=2026-03-02&hasta=2026-03-01",
         "La fecha «desde» (2026-03-02) es posterior a la fecha «hasta» (2026-03-01)."},
    };
    // 2026 is not a leap year, so 29 February is refused although its shape is right. %EF%BC%92 is
    // the full-width digit 2 in UTF-8, which shows that only ASCII digits count. Equal dates are
    // allowed, as the one-day reports show; desde after hasta is not.
    for (auto& c : casos) {
        auto r = pedir(c.consulta);
        EXPECT_EQ(r.estado, 400) << c.consulta;
        // The extra parentheses keep the macro from splitting the braces at their comma.
        EXPECT_EQ(analizar_json(r.cuerpo), (Json{{"detail", c.detalle}})) << c.consulta;
    }
    // A leap day is a date; the history missing is an empty report.
    auto r = pedir("?desde=2028-02-29&hasta=2028-02-29");
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo, "fecha,hora,anuncio,modo,resultado,error\r\n");
}

}  // namespace
}  // namespace ondivox::pruebas
