// Text: widths agree with what is drawn, pixels are monochrome, font
// metrics hold the ink, font names and numbers, Mac Roman characters.
#include <gtest/gtest.h>
#include <iconv.h>

#include <set>

#include "QuickDrawTestSupport.h"
#include "ridedu/quickdraw/QdFonts.h"

using qdtest::World;

namespace {

struct Str {
    Str255 p;
    explicit Str(std::string_view s) { PStrFromView(p, s); }
    operator const unsigned char *() const { return p; }
};

// Bounding box of the pixels that are not white.
Rect InkBox(GrafPtr port)
{
    const Rect b = port->portBits.bounds;
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(ridedu::qd::ReadPortRGB(port, b, rgb));
    Rect box{32767, 32767, -32768, -32768};
    const int w = b.right - b.left;
    for (int y = 0; y < b.bottom - b.top; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
            if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
            box.top = std::min<int16_t>(box.top, int16_t(y + b.top));
            box.bottom = std::max<int16_t>(box.bottom, int16_t(y + b.top + 1));
            box.left = std::min<int16_t>(box.left, int16_t(x + b.left));
            box.right = std::max<int16_t>(box.right, int16_t(x + b.left + 1));
        }
    return box;
}

struct Style {
    int16_t font, size;
    uint8_t face;
};
const Style kStyles[] = {{applFont, 9, normal}, {geneva, 10, normal}, {systemFont, 12, normal},
                         {systemFont, 12, bold},  {monaco, 9, normal}, {courier, 12, bold},
                         {helvetica, 24, italic}, {applFont, 12, underline}};

void Apply(const Style &s)
{
    TextFont(s.font);
    TextSize(s.size);
    TextFace(s.face);
}

// In source copy the text box (pen to pen + width, ascent above the
// baseline to descent below) is painted in the background colour: its
// extent is StringWidth wide and ascent + descent high, and the pen moves
// by the same width. (The glyphs are white here, so that a slanted glyph
// reaching past the box does not count.)
TEST(QuickDrawText, DrawnExtentIsStringWidthAndFontHeight)
{
    const Str text("Hello, World 123");
    for (const Style &s : kStyles) {
        World w(32, 400, 60);
        Apply(s);
        TextMode(srcCopy);
        RGBForeColor(&qdtest::kWhite);
        RGBBackColor(&qdtest::kBlue);
        const int16_t width = StringWidth(text);
        FontInfo fi;
        GetFontInfo(&fi);
        MoveTo(10, 40);
        DrawString(text);
        Point pen;
        GetPen(&pen);
        EXPECT_EQ(pen.h, 10 + width) << s.font << "/" << s.size;
        EXPECT_EQ(pen.v, 40);
        const Rect box = InkBox(w.get());
        EXPECT_EQ(box.left, 10) << s.font << "/" << s.size;
        EXPECT_EQ(box.right, 10 + width) << s.font << "/" << s.size;
        EXPECT_EQ(box.top, 40 - fi.ascent);
        EXPECT_EQ(box.bottom, 40 + fi.descent);
        EXPECT_GT(width, 0);
    }
}

// In the default mode (srcOr) only glyph pixels change, each to exactly
// the foreground colour: no grey levels, and the ink lies within the
// font's ascent and descent and within the advance (plus overhang).
TEST(QuickDrawText, InkIsMonochromeAndInsideTheFontMetrics)
{
    const Str text("Hgjy|pqW({[ab]})");
    for (const Style &s : kStyles) {
        World w(32, 400, 60);
        Apply(s);
        RGBForeColor(&qdtest::kRed);
        MoveTo(20, 40);
        DrawString(text);
        FontInfo fi;
        GetFontInfo(&fi);
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(ridedu::qd::ReadPortRGB(w.get(), w.get()->portRect, rgb));
        std::set<uint32_t> colours;
        for (size_t i = 0; i < rgb.size(); i += 3) colours.insert((rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]);
        EXPECT_EQ(colours, (std::set<uint32_t>{0xFFFFFF, 0xFF0000})) << s.font << "/" << s.size;
        const Rect box = InkBox(w.get());
        EXPECT_GE(box.top, 40 - fi.ascent);
        EXPECT_LE(box.bottom, 40 + fi.descent);
        EXPECT_GE(box.left, 20 - 2);
        EXPECT_LE(box.right, 20 + StringWidth(text) + (s.face & italic ? s.size / 3 : 2));
        EXPECT_GT(fi.ascent, 0);
        EXPECT_GT(fi.descent, 0);
        EXPECT_GE(fi.leading, 0);
        EXPECT_GE(fi.widMax, CharWidth('W'));
        EXPECT_GE(fi.ascent + fi.descent, s.size);
    }
}

TEST(QuickDrawText, WidthsAddUp)
{
    World w(1, 8, 8);
    for (const Style &s : kStyles) {
        Apply(s);
        const char *text = "Width adds up";
        int sum = 0;
        for (const char *c = text; *c; ++c) sum += CharWidth(*c);
        EXPECT_EQ(StringWidth(Str(text)), sum);
        EXPECT_EQ(TextWidth(text, 6, 4), StringWidth(Str("adds")));
        EXPECT_EQ(CharWidth('\t'), 0);  // control characters take no room
    }
    // Fixed pitch for the mono families; bold is wider; size 0 is 12.
    TextFont(monaco);
    TextSize(10);
    TextFace(normal);
    EXPECT_EQ(CharWidth('i'), CharWidth('W'));
    TextFont(applFont);
    TextSize(12);
    const int16_t plain = StringWidth(Str("Bold is wider"));
    TextFace(bold);
    EXPECT_GT(StringWidth(Str("Bold is wider")), plain);
    TextFace(normal);
    TextSize(0);
    EXPECT_EQ(StringWidth(Str("Bold is wider")), plain);
    TextSize(9);
    EXPECT_LT(StringWidth(Str("Bold is wider")), plain);
    // Extra space widens spaces only.
    const int16_t space = CharWidth(' '), abc = StringWidth(Str("abc"));
    SpaceExtra(3 << 16);
    EXPECT_EQ(CharWidth(' '), space + 3);
    EXPECT_EQ(StringWidth(Str("abc")), abc);
    EXPECT_EQ(StringWidth(Str("a b c")), abc + 2 * (space + 3));
    SpaceExtra(0);
}

TEST(QuickDrawText, XorTwiceAndClipping)
{
    World w(8, 200, 40);
    TextMode(srcXor);
    const Str text("Xor me twice");
    for (int i = 0; i < 2; ++i) {
        MoveTo(5, 25);
        DrawString(text);
    }
    EXPECT_EQ(InkBox(w.get()).right, -32768);  // nothing left
    TextMode(srcOr);
    MoveTo(5, 25);
    DrawString(text);
    const Rect whole = InkBox(w.get());
    ASSERT_GT(whole.right, 60);
    const Rect all{0, 0, 40, 200};
    EraseRect(&all);
    const Rect clip{0, 0, 40, 60};
    ClipRect(&clip);
    MoveTo(5, 25);
    DrawString(text);
    const Rect box = InkBox(w.get());
    EXPECT_LE(box.right, 60);
    EXPECT_EQ(box.left, whole.left);
    EXPECT_GE(box.left, 5);
}

TEST(QuickDrawText, FontNamesAndNumbers)
{
    const struct {
        const char *name;
        int16_t number;
    } names[] = {{"Chicago", 0}, {"Geneva", 3}, {"geneva", 3}, {"Monaco", 4}, {"New York", 2},
                 {"Helvetica", 21}, {"Times", 20}, {"Courier", 22}, {"No Such Font", 0}, {"", 0}};
    for (const auto &n : names) {
        int16_t id = -1;
        GetFNum(Str(n.name), &id);
        EXPECT_EQ(id, n.number) << n.name;
    }
    const struct {
        int16_t number;
        const char *name;
    } numbers[] = {{0, "Chicago"}, {1, "Geneva"}, {3, "Geneva"}, {4, "Monaco"}, {21, "Helvetica"}, {999, ""}};
    for (const auto &n : numbers) {
        Str255 name;
        GetFontName(n.number, name);
        EXPECT_EQ(PStrToString(name), n.name) << n.number;
    }
    EXPECT_TRUE(RealFont(geneva, 9));
    EXPECT_FALSE(RealFont(999, 9));
}

// Mac Roman to Unicode, against the C library's converter. Two code
// points differ by convention: 0xC6 (increment sign here, Greek capital
// delta there) and 0xF0 (each maps the maker's logo into private use).
TEST(QuickDrawText, MacRomanTableAgreesWithIconv)
{
    iconv_t cd = iconv_open("UTF-32LE", "MAC");
    if (cd == iconv_t(-1)) GTEST_SKIP() << "no Mac Roman converter";
    for (int c = 0; c < 256; ++c) {
        char in = char(c);
        uint32_t out = 0;
        char *ip = &in, *op = reinterpret_cast<char *>(&out);
        size_t il = 1, ol = 4;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1)) << c;
        if (c == 0xC6) EXPECT_EQ(ridedu::qd::MacRomanToUnicode(uint8_t(c)), 0x2206u);
        else if (c == 0xF0) EXPECT_EQ(ridedu::qd::MacRomanToUnicode(uint8_t(c)), 0xF8FFu);
        else EXPECT_EQ(ridedu::qd::MacRomanToUnicode(uint8_t(c)), out) << std::hex << c;
    }
    iconv_close(cd);
}

// A character above 127 is drawn as its Unicode glyph: the Mac Roman
// e-acute has the width and ink of the font's e-acute, not of a missing
// glyph box.
TEST(QuickDrawText, HighCharactersDraw)
{
    World w(1, 60, 30);
    TextSize(12);
    const unsigned char eAcute[] = {1, 0x8E};
    EXPECT_EQ(StringWidth(eAcute), CharWidth('e'));
    MoveTo(2, 20);
    DrawString(eAcute);
    const Rect box = InkBox(w.get());
    FontInfo fi;
    GetFontInfo(&fi);
    EXPECT_LT(box.top, 20 - 6);  // the accent reaches above the x-height
}

// Without the font files text takes no room, draws nothing, reports the
// missing file on the error stream and sets QDError. Run in a fresh
// process, where no face has been loaded yet.
TEST(QuickDrawTextDeathTest, MissingFontsAreReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("RIDEDU_FONT_DIR", "/nonexistent-font-folder", 1);
            World w(1, 40, 20);
            const Str text("abc");
            if (StringWidth(text) != 0) std::exit(2);
            MoveTo(2, 15);
            DrawString(text);
            if (QDError() != fnfErr) std::exit(3);
            if (InkBox(w.get()).right != -32768) std::exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "cannot read the font /nonexistent-font-folder/DejaVuSans.ttf");
}

}  // namespace
