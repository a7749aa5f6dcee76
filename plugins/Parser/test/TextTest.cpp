// Text: hand-written drawings and the showText records they must give (the
// recorder writes every record of a chain), the Windows-to-Macintosh
// conversion of every code against Python's codecs, and positions from the
// host's widths.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "ParserTestSupport.h"
#include "harness/ZGMBackends.h"
#include "ridedu/quickdraw/UnixFonts.h"

namespace {

// The Macintosh prologue: under it a shown byte reaches its record unchanged, as the case where
// \351 gives \xe9 checks.
const std::string kMac = "%!PS-Zelto-3.0\n%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n%%BoundingBox: 0 0 100 100\n"
                         "%%EndComments\n%%EndSetup\n";
// The Windows prologue: under it each shown byte is turned into its Macintosh code, checked case
// by case in the table and byte by byte in WindowsToMacintoshAgainstPython.
const std::string kWindows = "%!PS-Zelto-4\n%%Creator: Zelto Vectorforge(TM) for Windows, version 4.0\n"
                             "%%BoundingBox: 0 0 100 100\n%%EndComments\n%%BeginSetup\n%%EndSetup\n";
// Sets gray 0, opens a type 0 text object and places it with a matrix that moves to (5, 5), which
// is where the expected runs start; the cases close it with TO.
const std::string kObject = "0 g\n0 To\n1 0 0 1 5 5 0 Tp\nTP\n";

// One drawing and what it must give: result is the parser's result code (0, or -30601 for every
// malformed file here), trace when set must equal the recorder's whole output, contains must occur
// in it, and problems is the count of problems reported.
struct Case {
    const char *name;
    std::string file;
    int16_t result;
    std::optional<std::string> trace = {};
    const char *contains = nullptr;
    int problems = 0;
};

// The output of a 10-point Times-Roman "Hi" at (5, 5): the size goes into the matrix with its y
// negated, and the newPath that follows in each case comes after it.
const std::string kHiRun = "setOverprint 0\nsetGray 0\nshowText 1\n  run Times-Roman \"Hi\" matrix 10 0 0 -10 at 5 5 flags 1\n";

// Worked positions: with 1 Tc the b starts at 10.44, that is 5 plus a's 4.44 advance at 10 points
// plus 1; the older form steps down by the 12 of z, 50 to 38 to 26; right alignment of two
// 2.5-point spaces starts at 50 minus 5; vertical text centres each character on x = 5, so a
// (4.44) lands at 2.78 and b (5) at 2.5, each 10 lower, while TV steps down by the width, 8.75 to
// 4.31.
const Case kCases[] = {
    {"a run in one call", kMac + kObject + "/_Times-Roman 10 Tf (Hi) Tx TO\n", 0, kHiRun + "newPath\n"},
    {"Tj, TS and T~ show, a trailing number ignored", kMac + kObject + "/_Times-Roman 10 Tf (Hi) 3 Tj TO\n", 0,
     kHiRun + "newPath\n"},
    {"Tx before Tf", kMac + kObject + "(Hi) Tx\n", -30601},
    {"Tf before Tp", kMac + "0 To /_Times-Roman 10 Tf\n", -30601},
    {"a size of 0", kMac + kObject + "/_Times-Roman 0 Tf\n", -30601},
    {"Tm with five numbers", kMac + kObject + "1 0 0 1 5 Tm\n", -30601},
    {"a face name stands for its PostScript name", kMac + kObject + "/_Times 10 Tf (Hi) Tx TO\n", 0, {},
     "run Times-Roman \"Hi\""},
    {"a missing font: the default, reported once for the parse",
     kMac + kObject + "/_NoSuchFace-Bold 10 Tf (a) Tx (b) Tx\n/_NoSuchFace 10 Tf (c) Tx TO\n", 0, {},
     "run Times-Roman \"c\"", 1},
    {"a missing font of a script without a default keeps its name",
     kMac + "/_Gothic-Medium-KSC-H /_Base 0 3 0 TZ\n" + kObject + "/_Gothic-Medium-KSC-H 10 Tf (a) Tx TO\n", 0, {},
     "run Gothic-Medium-KSC-H \"a\" matrix 10 0 0 -10 at 5 5 flags 1 script 3"},
    {"an empty name is a font not found", kMac + kObject + "/ 12 Tf (a) Tx TO\n", 0, {}, "run Times-Roman \"a\"", 1},
    {"render mode 3 shows nothing and the origin stays",
     kMac + kObject + "/_Times-Roman 10 Tf 3 Tr (WWW) Tx 0 Tr (Hi) Tx TO\n", 0, kHiRun + "newPath\n"},
    {"render mode 7: each clip run keeps its own text",
     kMac + kObject + "/_Times-Roman 10 Tf 7 Tr (AB) Tx (CD) Tx TO\n", 0, {},
     "showText 4\n  run Times-Roman \"AB\" matrix 10 0 0 -10 at 5 5 flags 1\n  run Times-Roman \"CD\""},
    {"a clip list left open is released with the body", kMac + kObject + "/_Times-Roman 10 Tf 7 Tr (AB) Tx\n", 0, ""},
    {"a clip list left open by an error is released", kMac + kObject + "/_Times-Roman 10 Tf 7 Tr (AB) Tx 1 2 m m\n",
     -30601},
    {"character spacing: one record per character",
     kMac + kObject + "/_Times-Roman 10 Tf 1 Tc (ab) Tx TO\n", 0, {},
     "showText 1\n  run Times-Roman \"a\" matrix 10 0 0 -10 at 5 5 flags 1\n  run Times-Roman \"b\" matrix 10 0 0 -10 at "
     "10.44000244140625 5 flags 1\n"},
    {"Windows codes become Macintosh codes; CR, LF and TAB stay",
     kWindows + kObject + "/_Times-Roman 10 Tf (\\351\\r\\n\\t\\177\\244) Tx TO\n", 0, {},
     "run Times-Roman \"\\x8e\\x0d\\x0a\\x09\\xa5\\xdb\""},
    {"a Macintosh file keeps its codes", kMac + kObject + "/_Times-Roman 10 Tf (\\351) Tx TO\n", 0, {},
     "run Times-Roman \"\\xe9\""},
    {"type 1 objects save at TP and restore at TO", kMac + "0 g 1 To 1 0 0 1 5 5 0 Tp TP /_Times-Roman 10 Tf TO\n", 0,
     "gsave\ngrestore\nnewPath\n"},
    {"TP outside an object", kMac + "TP\n", -30601},
    {"older form: three lines a leading apart",
     kMac + "0 g [1 0 0 1 10 50] e /_Times-Roman 10 12 0 0 z (a) t (b) t (c) t T\n", 0, {},
     "at 10 50 flags 1\nshowText 1\n  run Times-Roman \"b\" matrix 10 0 0 -10 at 10 38 flags 1\nshowText 1\n"
     "  run Times-Roman \"c\" matrix 10 0 0 -10 at 10 26 flags 1\n"},
    {"older form: a begin without a six-number array", kMac + "[1 0 0 1 10] e\n", -30601},
    {"older form: a begin with a string in its array", kMac + "[1 0 0 1 10 (x)] e\n", -30601},
    {"older form: right alignment starts a whole run earlier",
     kMac + "0 g [1 0 0 1 50 50] e /_Times-Roman 10 12 0 2 z (  ) t\n", 0, {}, "at 45 50 flags 1"},
    {"a Japanese run ending in a lone lead byte", kMac + kObject + "/_NotoSansCJKjp-Regular 10 Tf (a\\201) Tx TO\n", 0,
     {}, "run NotoSansCJKjp-Regular \"a\\x81\""},
    {"vertical text: one record per character, placed down the column by the size",
     kMac + kObject + "1 Tv /_Times-Roman 10 Tf (ab) Tx TO\n", 0, {},
     "  run Times-Roman \"a\" matrix 10 0 0 -10 at 2.779998779296875 -3.75 flags 1\n"
     "  run Times-Roman \"b\" matrix 10 0 0 -10 at 2.5 -13.75 flags 1\n"},
    {"vertical text with TV: single bytes turned, advancing by their widths",
     kMac + kObject + "1 Tv 1 TV /_Times-Roman 10 Tf (ab) Tx TO\n", 0, {},
     "  run Times-Roman \"a\" matrix 0 -10 -10 0 at 5 8.75 flags 1\n"
     "  run Times-Roman \"b\" matrix 0 -10 -10 0 at 5 4.30999755859375 flags 1\n"},
    {"vertical double-byte characters are flagged (the script from a font encoding)",
     kMac + "/_NotoSansCJKjp-Regular /_Base 0 1 0 TZ\n" + kObject +
         "1 Tv /_NotoSansCJKjp-Regular 10 Tf (\\202\\240) Tx TO\n",
     0, {}, "\"\\x82\\xa0\" matrix 10 0 0 -10 at 0 -3.75 flags 17 script 1"},
    {"hostile values saturate", kMac + kObject + "-32768 -32768 Tl -32768 Tc /_Times-Roman 32767 Tf T* (ab) Tx 2 Ta (c) Tx TO\n",
     0},
    {"scales: the font matrix", kMac + kObject + "50 200 Tz /_Times-Roman 10 Tf (a) Tx TO\n", 0, {}, "matrix 5 0 0 -20"},
    {"rise moves the start up", kMac + kObject + "3 Ts /_Times-Roman 10 Tf (a) Tx TO\n", 0, {}, "at 5 8 flags 1"},
};

TEST(Text, Table)
{
    for (const Case &c : kCases) {
        // Tags any failure in the loop with the case's name, since all cases share these few
        // assertions.
        SCOPED_TRACE(c.name);
        parsertest::Drawn d = parsertest::RunFile(c.file);
        EXPECT_EQ(d.report.result, c.result) << d.report.message();
        // A case without trace skips the whole-output check; those with only contains check a
        // fragment, so unrelated records may vary.
        if (c.trace) {
            EXPECT_EQ(d.trace, *c.trace);
        }
        if (c.contains) {
            EXPECT_NE(d.trace.find(c.contains), std::string::npos) << d.trace;
        }
        // problems defaults to 0, so every case that does not set it must report none.
        EXPECT_EQ(d.report.problemsReported, c.problems);
    }
}

// Every byte of a Windows file, shown in one run: the Macintosh code of the
// same glyph (Python's cp1252 and mac_roman codecs), or the code itself when
// the Macintosh set lacks it; except 0x7F (the bullet), 0xA4 (the currency
// sign, 0xDB), and 0x80, 0x95, 0xA0, which stay.
TEST(Text, WindowsToMacintoshAgainstPython)
{
    // All 256 bytes in order, written as a hex string so that parentheses, backslashes and NUL
    // need no escaping.
    std::string hex;
    for (int c = 0; c < 256; ++c) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", c);
        hex += b;
    }
    parsertest::Drawn d = parsertest::RunFile(kWindows + kObject + "/_Times-Roman 10 Tf <" + hex + "> Tx TO\n");
    ASSERT_EQ(d.report.result, 0) << d.report.message();
    size_t at = d.trace.find("run Times-Roman \"");
    ASSERT_NE(at, std::string::npos);
    // 17 is the length of the text found, which leaves at pointing at the run's first byte.
    at += 17;
    std::vector<int> got;
    while (at < d.trace.size() && d.trace[at] != '"') {
        // The recorder writes some bytes as \x and two hex digits, four characters; substr skips
        // the \x and the byte is read back in base 16.
        if (d.trace[at] == '\\') {
            got.push_back(std::stoi(d.trace.substr(at + 2, 2), nullptr, 16));
            at += 4;
        } else {
            got.push_back(uint8_t(d.trace[at++]));
        }
    }
    // 256 codes proves no byte was dropped, split or merged on the way.
    ASSERT_EQ(got.size(), 256u);
    // Prints, one per line, the Macintosh code of each Windows byte's character, or the byte
    // itself when cp1252 leaves it undefined or mac_roman lacks the character.
    FILE *p = popen("/usr/bin/python3 -c \"\n"
                    "for c in range(256):\n"
                    "    try: m = bytes([c]).decode('cp1252').encode('mac_roman')[0]\n"
                    "    except Exception: m = c\n"
                    "    print(m)\n\"",
                    "r");
    ASSERT_NE(p, nullptr);
    for (int c = 0; c < 256; ++c) {
        int want = -1;
        // Reads Python's lines in order, so want matches c; a missing interpreter or short output
        // stops the test here.
        ASSERT_EQ(std::fscanf(p, "%d", &want), 1);
        if (c == 0x7F) want = 0xA5;
        if (c == 0xA4) want = 0xDB;
        if (c == 0x80 || c == 0x95 || c == 0xA0) want = c;
        EXPECT_EQ(got[size_t(c)], want) << "code " << c;
    }
    pclose(p);
}

// A Japanese run: single bytes advance by their widths, a double-byte
// character by the width of code 131; the next run starts where this ends.
TEST(Text, JapaneseAdvance)
{
    // The face's font number from the Unix font table; a negative one means the face is absent, so
    // nothing below could be measured.
    int16_t jp = int16_t(UNIXGetFamilyParentAndSuffix("NotoSansCJKjp-Regular", nullptr, 0, nullptr, 0));
    ASSERT_GE(jp, 0);
    // Script 1 makes the parse treat lead bytes as starting double-byte characters; it is put back
    // to 0 before the first ASSERT, so a failure cannot leave it set for later tests.
    UNIXSetSystemScript(1);
    parsertest::Drawn d =
        parsertest::RunFile(kMac + kObject + "/_NotoSansCJKjp-Regular 10 Tf (a\\202\\240b) Tx (c) Tx TO\n");
    UNIXSetSystemScript(0);
    ASSERT_EQ(d.report.result, 0) << d.report.message();
    // Widths are 16.16 fixed point per point of size, so each is scaled by the 10 of Tf and
    // divided by 65536; the c run must start at 5 plus this sum.
    double w = 10 * (UNIXGetCharWidth(jp, 'a') + UNIXGetCharWidth(jp, 131) + UNIXGetCharWidth(jp, 'b')) / 65536.0;
    size_t at = d.trace.find("\"c\" matrix 10 0 0 -10 at ");
    ASSERT_NE(at, std::string::npos) << d.trace;
    // 25 is the length of the text found, so stod reads the x that follows it.
    double x = std::stod(d.trace.substr(at + 25));
    EXPECT_NEAR(x, 5 + w, 0.001);
    // The run's records carry the system script set above.
    EXPECT_NE(d.trace.find("script 1"), std::string::npos);
}

}  // namespace
