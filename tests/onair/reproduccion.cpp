/*
 * Checks how leer_reproduccion turns the text of a playback reply into an InfoReproduccion. The
 * text goes straight to the parser, with no server or shared state, so the tests can run in any
 * order. They fix one dividing line: a part that is absent or empty gives 0, an empty string or no
 * track, while broken XML or a number that is not a whole one in range throws std::runtime_error.
 */
#include "onair/reproduccion.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ondivox {
namespace {

// As RadioBoss sends it: byte order mark, CR LF, an XML declaration, many TRACK attributes,
// empty ones and missing ones, entities.
const std::string REAL =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Info>\r\n<CurrentTrack>\r\n"
    "<TRACK ARTIST=\"Man&#225; &amp; Co\" TITLE=\"\" CASTTITLE=\"Man\xC3\xA1 - Rayando el sol\" "
    "ITEMTITLE=\"\" ALBUM=\"D&#243;nde jugar&#225;n\" YEAR=\"1990\" GENRE=\"Rock\" COMMENT=\"\" "
    "FILENAME=\"C:\\M\xC3\xBAsica\\Rayando el sol.mp3\" DURATION=\"04:10\" PLAYCOUNT=\"3\" "
    "LASTPLAYED=\"2026-01-01 10:00:00\" TRACKNUMBER=\"\" F1=\"\" LISTENERS=\"0\" />\r\n"
    "</CurrentTrack>\r\n<PrevTrack><TRACK ARTIST=\"X\" FILENAME=\"C:\\x.mp3\"/></PrevTrack>\r\n"
    "<NextTrack>\r\n<TRACK TITLE=\"Oye\" FILENAME=\"C:\\oye.mp3\" />\r\n</NextTrack>\r\n"
    "<Playback pos=\"61234\" len=\"250000\" state=\"play\" playlistpos=\"4\" streams=\"0\" />"
    "\r\n</Info>\r\n";

TEST(Reproduccion, RespuestaComoLaManda) {
    InfoReproduccion r = leer_reproduccion(REAL);
    EXPECT_EQ(r.pos, 61234);
    EXPECT_EQ(r.len, 250000);
    EXPECT_EQ(r.estado, "play");
    EXPECT_EQ(r.archivo, "C:\\M\xC3\xBAsica\\Rayando el sol.mp3");
    ASSERT_TRUE(r.actual);
    // &#225; becomes the two UTF-8 bytes C3 A1, and &amp; a plain &.
    EXPECT_EQ((*r.actual)["ARTIST"], "Man\xC3\xA1 & Co");
    EXPECT_EQ((*r.actual)["ALBUM"], "D\xC3\xB3nde jugar\xC3\xA1n");
    EXPECT_EQ((*r.actual)["TITLE"], "");
    ASSERT_TRUE(r.siguiente);
    EXPECT_EQ((*r.siguiente)["TITLE"], "Oye");
    // ARTIST was not sent for this track, so the key is absent, unlike the empty TITLE above,
    // which stays as an empty value.
    EXPECT_EQ(r.siguiente->count("ARTIST"), 0u);
}

// Spaces around a number and a leading sign are accepted. An empty CurrentTrack or NextTrack gives
// no track, but a TRACK without attributes counts as one, and the root's own name is not checked.
TEST(Reproduccion, PartesQueFaltan) {
    struct Caso {
        std::string xml;
        long long pos, len;
        std::string estado, archivo;
        bool actual, siguiente;
    } casos[] = {
        {"<Info/>", 0, 0, "", "", false, false},
        {"<Info><Playback/></Info>", 0, 0, "", "", false, false},
        {"<Info><Playback pos=\"\" len=\" 12 \" state=\"pause\"/></Info>", 0, 12, "pause", "",
         false, false},
        {"<Info><Playback pos=\"-5\" len=\"+7\" state=\"stop\"/><CurrentTrack/></Info>", -5, 7,
         "stop", "", false, false},
        {"<Info><CurrentTrack><TRACK TITLE=\"a\"/></CurrentTrack><NextTrack/></Info>", 0, 0, "", "",
         true, false},
        // Only the root's own children count.
        {"<Info><X><Playback pos=\"9\"/></X><NextTrack><TRACK/></NextTrack></Info>", 0, 0, "", "",
         false, true},
        {"<Otro><Playback pos=\"1\" len=\"2\" state=\"play\"/></Otro>", 1, 2, "play", "", false,
         false},
    };
    for (auto& c : casos) {
        InfoReproduccion r = leer_reproduccion(c.xml);
        EXPECT_EQ(r.pos, c.pos) << c.xml;
        EXPECT_EQ(r.len, c.len) << c.xml;
        EXPECT_EQ(r.estado, c.estado) << c.xml;
        // No row has a FILENAME, so this stays empty even where a current track exists.
        EXPECT_EQ(r.archivo, c.archivo) << c.xml;
        EXPECT_EQ(r.actual.has_value(), c.actual) << c.xml;
        EXPECT_EQ(r.siguiente.has_value(), c.siguiente) << c.xml;
    }
}

// A reference to a surrogate is no character: its three bytes are replaced, one by one, as
// the client replaces bad bytes, so the value stays sendable as JSON.
TEST(Reproduccion, ReferenciaASustitutoSeReemplaza) {
    // The two ends of the surrogate range, one in each attribute.
    InfoReproduccion r = leer_reproduccion(
        "<Info><CurrentTrack><TRACK TITLE=\"a&#xD800;b\" FILENAME=\"&#xDFFF;.mp3\"/>"
        "</CurrentTrack></Info>");
    const std::string sustituto = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
    EXPECT_EQ((*r.actual)["TITLE"], "a" + sustituto + "b");
    EXPECT_EQ(r.archivo, sustituto + ".mp3");
}

TEST(Reproduccion, LoQueNoSeEntiendeFalla) {
    // No document at all, an unclosed element, a fraction, letters, a number too big for long long
    // and a repeated attribute: each row must throw by itself.
    for (std::string xml : {
             "",
             "\xEF\xBB\xBF",
             "OK",
             "<Info><Playback pos=\"1\"></Info>",
             "<Info><Playback pos=\"12.5\"/></Info>",
             "<Info><Playback len=\"abc\"/></Info>",
             "<Info><Playback len=\"99999999999999999999\"/></Info>",
             "<Info><Playback pos=\"1\" pos=\"2\"/></Info>",
         })
        EXPECT_THROW(leer_reproduccion(xml), std::runtime_error) << xml;
}

}  // namespace
}  // namespace ondivox
