// The font services: the list, the standard names of the URW faces, the
// family split, and widths against Pillow's FreeType measuring the same
// face files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ridedu/quickdraw/UnixFonts.h"

namespace {

int16_t NumberOf(const char *postScript)
{
    return int16_t(UNIXGetFamilyParentAndSuffix(postScript, nullptr, 0, nullptr, 0));
}

std::string FileOf(int16_t number)
{
    char path[1024];
    int32_t index = -1;
    if (UNIXGetFontFile(number, path, sizeof path, &index) != 0) return "";
    return std::string(path) + ":" + std::to_string(index);
}

TEST(UnixFonts, ListAndStandardNames)
{
    int32_t n = UNIXNumFonts();
    ASSERT_GT(n, 35);
    char family[256], ps[256];
    int16_t number = 0, script = -1;
    EXPECT_EQ(UNIXGetIndexedFontName(n, family, 256, &number, ps, 256, &script), -1);
    EXPECT_EQ(UNIXGetIndexedFontName(-1, family, 256, &number, ps, 256, &script), -1);
    bool cjk[4] = {};
    for (int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(UNIXGetIndexedFontName(i, family, 256, &number, ps, 256, &script), 0);
        EXPECT_EQ(NumberOf(ps), number) << ps;  // PostScript names are unique
        if (script >= 0 && script <= 3) cjk[script] = true;
    }
    EXPECT_TRUE(cjk[0] && cjk[1] && cjk[2] && cjk[3]);
    // The standard names stand for the URW faces: the same face file.
    const char *const pairs[][2] = {{"Times-Roman", "NimbusRoman-Regular"},
                                    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
                                    {"Courier", "NimbusMonoPS-Regular"},
                                    {"ZapfChancery-MediumItalic", "Z003-MediumItalic"}};
    for (const auto &p : pairs) {
        SCOPED_TRACE(p[0]);
        ASSERT_GE(NumberOf(p[0]), 0);
        ASSERT_GE(NumberOf(p[1]), 0);
        EXPECT_NE(NumberOf(p[0]), NumberOf(p[1]));
        EXPECT_EQ(FileOf(NumberOf(p[0])), FileOf(NumberOf(p[1])));
    }
    // Cut names stay terminated.
    char small[4];
    ASSERT_EQ(UNIXGetIndexedFontName(0, small, 4, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_LE(std::string(small).size(), 3u);
}

TEST(UnixFonts, FamilyAndSuffix)
{
    char parent[256], suffix[256];
    EXPECT_GE(UNIXGetFamilyParentAndSuffix("Times-BoldItalic", parent, 256, suffix, 256), 0);
    EXPECT_STREQ(parent, "Times");
    EXPECT_STREQ(suffix, "BoldItalic");
    EXPECT_EQ(UNIXGetFamilyParentAndSuffix("NoSuchFace", parent, 256, suffix, 256), -1);
    EXPECT_STREQ(parent, "NoSuchFace");
    EXPECT_STREQ(suffix, "");
}

TEST(UnixFonts, WidthsEdgesAndScript)
{
    int16_t times = NumberOf("Times-Roman");
    ASSERT_GE(times, 0);
    EXPECT_EQ(UNIXGetCharWidth(times, 256), 0);
    EXPECT_EQ(UNIXGetCharWidth(times, -1), 0);
    EXPECT_EQ(UNIXGetCharWidth(-5, 'a'), 0);
    EXPECT_EQ(UNIXGetCharWidth(times, ' '), 16384);  // 250 of 1000 units
    // A Japanese lead byte measures a full-width character: one em.
    int16_t jp = NumberOf("NotoSansCJKjp-Regular");
    ASSERT_GE(jp, 0);
    EXPECT_EQ(UNIXGetCharWidth(jp, 0x83), 65536);
    EXPECT_EQ(UNIXGetCharWidth(jp, 0xB1), 32768);  // half-width katakana
    EXPECT_EQ(UNIXGetSystemScript(), 0);
    UNIXSetSystemScript(1);
    EXPECT_EQ(UNIXGetSystemScript(), 1);
    UNIXSetSystemScript(9);
    EXPECT_EQ(UNIXGetSystemScript(), 0);
}

// Runs in two faces (Mac Roman bytes, with their UTF-8 for Pillow): the sum
// of the widths at size 1000 against Pillow's length at size 1000, within
// its rounding of each advance to whole pixels.
TEST(UnixFonts, WidthsAgainstPillow)
{
    struct Run {
        const char *font;
        std::string macRoman, utf8;
    };
    const Run runs[] = {
        {"Times-Roman", "Quick brown fox, jumping.", "Quick brown fox, jumping."},
        {"Times-Roman", "caf\x8E \xA5 \xD2x\xD3 \xDB", "caf\xC3\xA9 \xE2\x80\xA2 \xE2\x80\x9Cx\xE2\x80\x9D \xC2\xA4"},
        {"DejaVuSans", "Waveform AVAST 0123", "Waveform AVAST 0123"},
        {"DejaVuSans", "\x80\x85\x9A\xA7", "\xC3\x84\xC3\x96\xC3\xB6\xC3\x9F"},
    };
    for (const Run &r : runs) {
        SCOPED_TRACE(r.macRoman);
        int16_t number = NumberOf(r.font);
        ASSERT_GE(number, 0) << r.font;
        double ours = 0;
        for (unsigned char c : r.macRoman) ours += UNIXGetCharWidth(number, c) / 65536.0 * 1000;
        std::string file = FileOf(number);
        std::string path = file.substr(0, file.rfind(':')), index = file.substr(file.rfind(':') + 1);
        std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import ImageFont; "
                          "f = ImageFont.truetype(sys.argv[1], 1000, index=int(sys.argv[2]), "
                          "layout_engine=ImageFont.Layout.BASIC); print(f.getlength(sys.argv[3].encode('utf-8', 'surrogateescape').decode('utf-8')))\" '" +
                          path + "' " + index + " '" + r.utf8 + "'";
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        double theirs = -1;
        ASSERT_EQ(fscanf(p, "%lf", &theirs), 1);
        pclose(p);
        EXPECT_NEAR(ours, theirs, 0.5 * double(r.macRoman.size()) + 1) << r.font;
    }
}

}  // namespace
