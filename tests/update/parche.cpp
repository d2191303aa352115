// Installing a patch archive into the data folder.
#include "update/parche.h"

#include <gtest/gtest.h>

#include "core/almacen.h"
#include "tests/fakes/estado_limpio.h"
#include "tests/update/comun.h"
#include "update/actualizaciones.h"
#include "update/zip.h"

namespace ondivox {
namespace {

namespace fs = std::filesystem;
using namespace pruebas;

// Builds patch archives, hands them to the installer in a temporary data folder, and checks what
// is left on disk. Members are first judged by name: a few top-level names are taken, other
// harmless ones are ignored, and a dangerous one refuses the whole archive. An accepted patch
// replaces the patch folder and the folder it replaces is kept as parche.anterior; after a refusal
// the earlier patch must still be in place. The offer, the archive's parche.json and the version
// of the loaded body must all agree. The last test goes below the installer, to the zip reader and
// its checksums.
TEST(NombresDelParche, solo_los_cuatro_archivos_del_nivel_superior) {
    std::string cuerpo = plataforma::nombre_cuerpo();
    struct Caso {
        std::string miembro;
        // nullopt means the member is skipped. Matching is exact, capitals included, and a
        // backslash counts as part of a path on every platform; a single trailing slash is
        // dropped, so "ui.html/" still gives "ui.html".
        std::optional<std::string> nombre;
    } casos[] = {
        {"ui.html", "ui.html"},
        {"icono.svg", "icono.svg"},
        {"parche.json", "parche.json"},
        {cuerpo, cuerpo},
        {"ui.html/", "ui.html"},
        {"sub/ui.html", std::nullopt},
        {"sub\\ui.html", std::nullopt},
        {"ui\\.html", std::nullopt},
        {"LEEME.txt", std::nullopt},
        {"UI.HTML", std::nullopt},
        {"", std::nullopt},
    };
    for (auto& c : casos) EXPECT_EQ(nombre_en_parche(c.miembro), c.nombre) << c.miembro;
    // Climbing out with "..", a leading separator and a drive letter are each dangerous, with
    // either kind of slash.
    for (const char* peligroso : {"../ui.html", "a/../../ui.html", "..\\ui.html", "/ui.html",
                                  "\\ui.html", "C:ui.html", "c:\\x\\ui.html", ".."})
        EXPECT_TRUE(nombre_peligroso(peligroso)) << peligroso;
    // Two dots matter only as a whole path component: "a/..b/c" passes, "a/../../ui.html" does
    // not. "sub/ui.html" is harmless here although nombre_en_parche gives it no name, so it is
    // ignored and does not stop an installation.
    for (const char* sano : {"ui.html", "sub/ui.html", "..ui.html", "a/..b/c", "ui.html.."})
        EXPECT_FALSE(nombre_peligroso(sano)) << sano;
}

// Every test starts with a patch already installed, so both a replacement and an untouched folder
// can be recognised.
class Instalacion : public ::testing::Test {
  protected:
    void SetUp() override {
        // What an earlier installation left: it must stay whenever this one fails.
        escribir(parche_dir() / "parche.json", meta_parche("6.6.0.9"));
        // No patch brings a file called marca. Found in parche_dir() it proves the old folder is
        // still there; found in parche.anterior it proves that the old folder was kept.
        escribir(parche_dir() / "marca", "anterior");
    }
    // The path is the same at each call, so a new archive overwrites the one before. Install an
    // archive before building the next.
    fs::path zip(const std::vector<EntradaZip>& entradas) {
        fs::path r = almacen.raiz() / "actualizacion" / "p.parche";
        fs::create_directories(r.parent_path());
        escribir_zip(r, entradas);
        return r;
    }
    Json a = oferta("parche", VERSION_NUEVA, "");
    EstadoLimpio limpio;
    AlmacenDePrueba almacen;
};

TEST_F(Instalacion, pone_el_cuerpo_la_pagina_y_el_icono_y_guarda_el_anterior) {
    auto entradas = parche_completo();
    // A repeated name is legal in a zip. This copy comes first and the one from parche_completo()
    // later, and the later one has to win.
    entradas.insert(entradas.begin(), {"ui.html", "primera, la que se pisa"});
    entradas.push_back({"LEEME.txt", "se ignora"});
    // If the folder part were merely cut off, this member would overwrite the real icon with "se
    // ignora", and the check of icono.svg below would fail.
    entradas.push_back({"sub/icono.svg", "se ignora"});
    act_instalar_parche(zip(entradas), a);

    EXPECT_EQ(leer(parche_dir() / "ui.html"), "<html>página del parche</html>");
    EXPECT_EQ(leer(parche_dir() / "icono.svg"), "<svg/>");
    EXPECT_EQ(leer(parche_dir() / plataforma::nombre_cuerpo()), cuerpo_nuevo());
    EXPECT_EQ(leer(parche_dir() / "parche.json"), meta_parche(VERSION_NUEVA));
    std::vector<std::string> nombres;
    for (auto& e : fs::directory_iterator(parche_dir()))
        nombres.push_back(e.path().filename().string());
    // The page, the icon, the body and parche.json. A fifth entry would be an ignored member that
    // got through, or marca carried over from the old folder.
    EXPECT_EQ(nombres.size(), 4u);
    EXPECT_EQ(leer(almacen.raiz() / "parche.anterior" / "marca"), "anterior");
    EXPECT_FALSE(fs::exists(almacen.raiz() / "parche.nuevo"));
    // The leading space and the final newline pin the end of a log line; what stands before it on
    // that line is left open.
    EXPECT_NE(leer(act_dir() / "registro.txt").find(" parche " + VERSION_NUEVA + " instalado\n"),
              std::string::npos);
}

TEST_F(Instalacion, un_archivo_que_no_sirve_deja_el_parche_como_estaba) {
    std::string cuerpo = plataforma::nombre_cuerpo();
    // Both helpers take the list by value and return the changed copy, so cases can be nested
    // freely. To replace a member, take it out with sin and add the new one with con.
    auto con = [](std::vector<EntradaZip> v, EntradaZip e) {
        v.push_back(e);
        return v;
    };
    auto sin = [](std::vector<EntradaZip> v, const std::string& nombre) {
        std::erase_if(v, [&](auto& e) { return e.nombre == nombre; });
        return v;
    };
    // Most cases fail before the body is loaded: a stand-in keeps them quick.
    auto pequeno = [&] {
        auto v = parche_completo();
        for (auto& e : v)
            if (e.nombre == cuerpo) e.datos = "cuerpo";
        return v;
    };
    // Every name gets a folder in front, so nothing is left at the top level. The complaint is
    // about parche.json, which shows that it is missed before the body is.
    std::vector<EntradaZip> en_carpeta;
    for (auto& e : pequeno()) en_carpeta.push_back({"Ondivox/" + e.nombre, e.datos});
    const std::string no_corresponde = "El parche no corresponde a esta versión del programa.";
    struct Caso {
        const char* que;
        std::vector<EntradaZip> entradas;
        std::string error;  // the start of the message
    } casos[] = {
        {"todo en una subcarpeta", en_carpeta, "El parche no trae parche.json."},
        {"otra versión en parche.json",
         con(sin(pequeno(), "parche.json"), {"parche.json", meta_parche("6.9")}), no_corresponde},
        {"otra etiqueta",
         con(sin(pequeno(), "parche.json"), {"parche.json", meta_parche(VERSION_NUEVA, "otra")}),
         no_corresponde},
        {"parche.json que no es JSON", con(sin(pequeno(), "parche.json"), {"parche.json", "{"}),
         "El parche.json del parche no se puede leer."},
        {"sin cuerpo", sin(pequeno(), cuerpo), "El parche no trae el motor"},
        {"un cuerpo que no carga", con(sin(pequeno(), cuerpo), {cuerpo, "no es una biblioteca"}),
         "El motor del parche no se puede cargar"},
        {"zip slip", con(pequeno(), {"../" + cuerpo, "fuera"}),
         "El parche trae un nombre de archivo no permitido"},
        {"nombre absoluto", con(pequeno(), {"/tmp/ui.html", "fuera"}),
         "El parche trae un nombre de archivo no permitido"},
        {"un enlace", con(sin(pequeno(), "ui.html"), {"ui.html", "/etc/passwd", true}),
         "El parche trae un nombre de archivo no permitido"},
    };
    // All cases share one data folder. The checks after each case therefore also guarantee the
    // starting state of the next one.
    for (auto& c : casos) {
        try {
            act_instalar_parche(zip(c.entradas), a);
            ADD_FAILURE() << c.que << ": installed";
        } catch (const std::exception& e) {
            // rfind with position 0 can match only at the start: it gives 0 when the message
            // begins with c.error and npos otherwise. The rest of the message may vary.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << c.que << ": " << e.what();
        }
        EXPECT_EQ(leer(parche_dir() / "marca"), "anterior") << c.que;
        EXPECT_EQ(leer(parche_dir() / "parche.json"), meta_parche("6.6.0.9")) << c.que;
        // A "../" member unpacked in a folder directly under the root would land here.
        EXPECT_FALSE(fs::exists(almacen.raiz() / cuerpo)) << c.que;
        // The old patch must not even have been set aside, since that step belongs to an
        // installation that succeeds.
        EXPECT_FALSE(fs::exists(almacen.raiz() / "parche.anterior")) << c.que;
    }
    // A body that loads but is of another version than its parche.json says.
    Json otra = oferta("parche", "6.9", "");
    try {
        act_instalar_parche(
            zip(con(sin(parche_completo(), "parche.json"), {"parche.json", meta_parche("6.9")})),
            otra);
        ADD_FAILURE() << "a body of another version was installed";
    } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), no_corresponde);
    }
    // Not an archive at all, and one cut short.
    std::string entero_zip;
    {
        escribir_zip(almacen.raiz() / "entero.zip", pequeno());
        entero_zip = leer(almacen.raiz() / "entero.zip");
    }
    // A zip keeps its central directory at the end, so the first half of a good archive has lost
    // it.
    for (std::string bytes :
         {std::string("no es un zip"), entero_zip.substr(0, entero_zip.size() / 2)}) {
        fs::path p = almacen.raiz() / "roto.zip";
        escribir(p, bytes);
        try {
            act_instalar_parche(p, a);
            ADD_FAILURE() << "a damaged archive was installed";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind("El archivo del parche no se puede leer", 0), 0u)
                << e.what();
        }
        EXPECT_EQ(leer(parche_dir() / "marca"), "anterior");
    }
}

// A body refused after it was loaded, then a good patch: the second body comes to the same
// path, and it is the one that is read, not the first one the loader still holds.
TEST_F(Instalacion, el_segundo_parche_se_lee_por_su_propio_cuerpo) {
    std::string cuerpo = plataforma::nombre_cuerpo();
    auto esta_version = parche_completo();
    // Only the body is changed. The parche.json still says VERSION_NUEVA, so the refusal has to
    // come from the version the loaded body reports.
    for (auto& e : esta_version)
        if (e.nombre == cuerpo) e.datos = leer(carpeta_binarios() / cuerpo);
    try {
        act_instalar_parche(zip(esta_version), a);
        ADD_FAILURE() << "a body of this version was installed as " << VERSION_NUEVA;
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "El parche no corresponde a esta versión del programa.");
    }
    // Were the first body still the one being read, its version would be wrong again and this call
    // would throw, failing the test.
    act_instalar_parche(zip(parche_completo()), a);
    EXPECT_EQ(leer(parche_dir() / cuerpo), cuerpo_nuevo());
    EXPECT_EQ(leer(parche_dir() / "parche.json"), meta_parche(VERSION_NUEVA));
}

TEST(LecturaZip, un_miembro_cuya_suma_no_coincide_es_un_archivo_danado) {
    CarpetaTemporal t;
    std::string contenido(5000, 'x');
    escribir_zip(t.ruta() / "a.zip", {{"ui.html", contenido}});
    std::string bytes = leer(t.ruta() / "a.zip");
    // The stored CRC-32 of the one member, in its local header (offset 14), made wrong.
    bytes[14] = static_cast<char>(bytes[14] ^ 0x55);
    // The central directory repeats the CRC, at offset 16 of its entry. Both copies get the same
    // change, so they agree with each other and only the data contradicts them. Flipping bits with
    // XOR always alters the byte, whatever it held.
    auto pos_central = bytes.find("PK\x01\x02");
    ASSERT_NE(pos_central, std::string::npos);
    bytes[pos_central + 16] = static_cast<char>(bytes[pos_central + 16] ^ 0x55);
    std::string leido;
    EXPECT_THROW(leer_zip_en_memoria(bytes,
                                     [&](const MiembroZip&) -> DestinoZip {
                                         // The sink accepts whatever it is given, so the error has
                                         // to come from the reader's own comparison of the sum.
                                         return [&](std::string_view d) { leido += d; };
                                     }),
                 ErrorZip);
}

}  // namespace
}  // namespace ondivox
