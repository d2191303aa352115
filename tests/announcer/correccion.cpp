#include "announcer/correccion.h"

#include <gtest/gtest.h>

#include "core/tiempo.h"
#include "tests/fakes/hora_estacion.h"

namespace ondivox {
namespace {

TEST(FranjaDe, LasHorasLimiteCaenEnSuFranja) {
    struct Caso {
        int hh;
        const char* franja;
    };
    for (auto c :
         {Caso{0, "madrugada"}, Caso{4, "madrugada"}, Caso{5, "mañana"}, Caso{11, "mañana"},
          Caso{12, "tarde"}, Caso{18, "tarde"}, Caso{19, "noche"}, Caso{23, "noche"}})
        EXPECT_EQ(franja_de(c.hh), c.franja) << c.hh;
}

struct CasoMomento {
    int hh;
    const char* entra;
    const char* sale;
};

TEST(CorregirMomento, SaludosYFranjasSeAjustanALaHora) {
    const CasoMomento casos[] = {
        // The examples the station's texts are known to need.
        {15, "Buenos días a todos, esta noche seguimos con música.",
         "Buenas tardes a todos, esta tarde seguimos con música."},
        {9, "BUENAS NOCHES, amigos de la madrugada. Qué linda mañana.",
         "Buenos días, amigos de la mañana. Qué linda mañana."},
        {21, "Este tarde tenemos sorpresas y cada mañana más.",
         "Esta noche tenemos sorpresas y cada mañana más."},
        {20, "Hasta la mañana, y por la mañana volvemos.",
         "Hasta la mañana, y por la noche volvemos."},
        {3, "Les espera el café de la madrugada en la noche.",
         "Les espera el café de la noche en la madrugada."},
        // Greetings: rewritten even when right, singular forms, no accent, any case.
        {9, "BUENOS DÍAS", "Buenos días"},
        {9, "buenos dias, Quito", "buenos días, Quito"},
        {15, "buena noches", "buenas tardes"},
        {9, "Buenas Noches", "Buenos días"},
        {2, "Buenos días, madrugadores", "Buenas noches, madrugadores"},
        {15, "Buenas\u00A0noches a todos", "Buenas tardes a todos"},
        // Only whole greetings.
        {15, "rebuenas noches y buenas nochecitas", "rebuenas noches y buenas nochecitas"},
        // Two-word determiners win over the bare "la" that would leave "mañana" alone.
        {20, "Te acompañamos toda la mañana.", "Te acompañamos toda la noche."},
        {20, "Vuelve a la mañana.", "Vuelve a la noche."},
        {15, "Saludos de la mañana y en la noche.", "Saludos de la tarde y en la tarde."},
        {20, "Fue una mañana linda y una tarde gris.", "Fue una mañana linda y una noche gris."},
        {9, "Tu noche, su tarde, nuestra madrugada.", "Tu mañana, su mañana, nuestra mañana."},
        {9, "Ese noche y esa tarde.", "Esa mañana y esa mañana."},
        // Only the first letter of a replaced word keeps its capital; Ñ folds like ñ.
        {15, "ESTA MAÑANA", "ESTA Tarde"},
        {9, "ESTE NOCHE", "Esta Mañana"},
        {21, "esta\u00A0tarde", "esta\u00A0noche"},
        // No determiner, plural or longer words: left alone.
        {15, "Linda noche, estas noches, esta nochecita.",
         "Linda noche, estas noches, esta nochecita."},
        // The café only at dawn, always in lower case.
        {3, "El Café de la Madrugada", "el café de la noche"},
        {9, "el café de la madrugada", "el café de la mañana"},
        {15, "", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(corregir_momento(c.entra, c.hh), c.sale) << c.hh << " " << c.entra;
}

TEST(CorregirMomento, BuenDiaNoSeTocaANingunaHora) {
    for (int hh = 0; hh < 24; ++hh)
        EXPECT_EQ(corregir_momento("Buen día a todos.", hh), "Buen día a todos.");
}

TEST(CorregirMomento, SinHoraUsaLaDeLaEmisora) {
    TiempoDePrueba t;
    pruebas::ir_a_la_hora(t.reloj, 15, 30);
    EXPECT_EQ(corregir_momento("Buenos días, esta noche hay fiesta."),
              "Buenas tardes, esta tarde hay fiesta.");
    pruebas::ir_a_la_hora(t.reloj, 4, 59);
    EXPECT_EQ(corregir_momento("Buenos días"), "Buenas noches");
}

TEST(CerrarFrase, CortaLaUltimaFraseIncompletaSoloSiQuedaMasDeLaMitad) {
    const std::pair<const char*, const char*> casos[] = {
        {"Seguimos con más música para todos. Y ahora", "Seguimos con más música para todos."},
        {"Hola. Seguimos con más música y muchas sorpresas para todos ustedes hoy",
         "Hola. Seguimos con más música y muchas sorpresas para todos ustedes hoy"},
        {"  ¡Qué buena!  ", "¡Qué buena!"},
        {"Dijo «hola»", "Dijo «hola»"},
        {"Dijo \"hola\"", "Dijo \"hola\""},
        {"Dijo “hola”", "Dijo “hola”"},
        {"Fin (aplausos)", "Fin (aplausos)"},
        {"Seguimos con la música… y", "Seguimos con la música…"},
        {"¿Listos?\nvamos", "¿Listos?"},
        // Exactly half is not enough; characters are code points, not bytes.
        {"Uno. Dos", "Uno. Dos"},
        {"Uno. Do", "Uno."},
        {"ñññ. abcd", "ñññ. abcd"},
        // A full stop inside a number is no sentence end.
        {"Son las 3.5 horas y más", "Son las 3.5 horas y más"},
        {"", ""},
        {" \t ", ""},
    };
    for (auto [entra, sale] : casos) EXPECT_EQ(_cerrar_frase(entra), sale) << entra;
}

TEST(LimpiarSalida, QuitaRepeticionesYSignosFueraDelHoroscopo) {
    const std::string pronostico =
        "Amigos, hoy hace sol. Amigos, mañana llueve. Hoy hace sol. El horóscopo dice cosas. Para "
        "los "
        "Leo hay suerte.";
    EXPECT_EQ(_limpiar_salida("clima", pronostico),
              "Amigos, hoy hace sol. Mañana llueve. Hoy hace sol.");
    EXPECT_EQ(
        _limpiar_salida("horoscopo", pronostico),
        "Amigos, hoy hace sol. Mañana llueve. Hoy hace sol. El horóscopo dice cosas. Para los Leo "
        "hay suerte.");

    const std::pair<const char*, const char*> casos[] = {
        // Short results give the text back as it came.
        {"Hola. Hola. Hola.", "Hola. Hola. Hola."},
        // The same sentence in another case or punctuation is a repetition.
        {"Hoy hace sol en Quito. ¡HOY hace sol en Quito! Y mañana llueve.",
         "Hoy hace sol en Quito. Y mañana llueve."},
        // Openings: seven words may go, eight stay; two characters are no opening.
        {"En esta tarde de sol en Quito, hay música. En esta tarde de sol en Quito, hay fiesta.",
         "En esta tarde de sol en Quito, hay música. Hay fiesta."},
        {"En esta linda tarde de sol en Quito, hay música. En esta linda tarde de sol en Quito, "
         "hay "
         "fiesta.",
         "En esta linda tarde de sol en Quito, hay música. En esta linda tarde de sol en Quito, "
         "hay "
         "fiesta."},
        {"Ya, vamos con todo el ritmo. Ya, seguimos con la música.",
         "Ya, vamos con todo el ritmo. Ya, seguimos con la música."},
        // A dropped star-sign sentence records neither its key nor its opening.
        {"Amigos, el zodíaco manda. Amigos, hoy hace sol y calor.",
         "Amigos, hoy hace sol y calor."},
        // Sentences without a single word character go.
        {"Buenas tardes a todos ustedes. ★★★. Seguimos.",
         "Buenas tardes a todos ustedes. Seguimos."},
        // Repeated openings with accents and capitals are the same opening.
        {"Queridos oyentes, hoy es lunes. QUERIDOS OYENTES, ¡qué día!",
         "Queridos oyentes, hoy es lunes. ¡qué día!"},
        {"Señoras y señores, hola a todos. señoras y SEÑORES, ñandúes en la ciudad.",
         "Señoras y señores, hola a todos. Ñandúes en la ciudad."},
    };
    for (auto [entra, sale] : casos) EXPECT_EQ(_limpiar_salida("noticias", entra), sale) << entra;
}

TEST(ReSigno, ReconoceSignosSoloComoPalabrasEnteras) {
    for (const char* si :
         {"Para los Leo hay suerte", "PARA GÉMINIS un gran día", "para las piscis",
          "Para el Cáncer", "para\tcapricornio", "según el horoscopo", "El ZODÍACO"})
        EXPECT_TRUE(RE_SIGNO.contiene(si)) << si;
    for (const char* no : {"Para Leonardo hay suerte", "Paraleo", "escorpiones para todos",
                           "horóscopos", "para los de Libraria"})
        EXPECT_FALSE(RE_SIGNO.contiene(no)) << no;
}

}  // namespace
}  // namespace ondivox
