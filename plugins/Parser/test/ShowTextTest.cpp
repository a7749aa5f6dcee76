// showText on the cairo page: records drawn from the font services' faces,
// their extra advances, double-byte text through iconv, and records that
// no font stands for.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "harness/ZGMBackends.h"
#include "testsupport/TempDir.h"

namespace {

struct Ink {
    int left = -1, right = -1, pixels = 0;
};

// Draws the chain on a 200 x 50 point page and measures the ink.
Ink Draw(const ZGMTextRecord &r, int32_t flags = kZGMRenderFill)
{
    testsupport::TempDir dir("vfptext");
    const Fixed box[4] = {0, 0, 200 << 16, 50 << 16};
    std::string path = dir.file("t.png");
    {
        lghost::ZGMCairo page(lghost::ZGMCairo::Kind::png, path, box, 72);
        EXPECT_TRUE(page.ok());
        page.showText(&r, flags);
        EXPECT_TRUE(page.finish()) << page.error();
    }
    cairo_surface_t *s = cairo_image_surface_create_from_png(path.c_str());
    Ink ink;
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char *d = cairo_image_surface_get_data(s);
    for (int y = 0; d && y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (d[y * stride + 4 * x + 1] < 128) {
                ++ink.pixels;
                if (ink.left < 0 || x < ink.left) ink.left = x;
                if (x > ink.right) ink.right = x;
            }
    cairo_surface_destroy(s);
    return ink;
}

ZGMTextRecord Record(const char *font, const char *text, int32_t script = 0)
{
    ZGMTextRecord r{};
    r.fontName = font;
    r.secondName = "";
    r.text = reinterpret_cast<const uint8_t *>(text);
    r.length = int32_t(std::string(text).size());
    r.matrix[0] = 20 << 16;
    r.matrix[3] = -(20 << 16);
    r.start = {10 << 16, 20 << 16};
    r.flags = kZGMTextStartValid;
    r.script = script;
    return r;
}

TEST(ZGMCairo, ShowTextInkAndAdvances)
{
    ZGMTextRecord plain = Record("Helvetica", "IIII");
    Ink a = Draw(plain);
    ASSERT_GT(a.pixels, 50);
    EXPECT_NEAR(a.left, 10 + 1.9, 2);  // the I's side bearing at 20 points
    // Extra advances: 10 points after every character, or after every space.
    ZGMPoint extra{10 << 16, 0};
    ZGMTextRecord spaced = plain;
    spaced.extra = &extra;
    spaced.extraFollows = 1;
    spaced.flags |= kZGMTextCharSpacing;
    Ink b = Draw(spaced);
    EXPECT_NEAR(b.right - a.right, 30, 1);
    ZGMTextRecord words = Record("Helvetica", "I I");
    Ink c = Draw(words);
    words.extra = &extra;
    words.extraFollows = 2;
    words.flags |= kZGMTextWordSpacing;
    Ink d = Draw(words);
    EXPECT_NEAR(d.right - c.right, 10, 1);
    // A chain: the second record draws too.
    ZGMTextRecord first = Record("Helvetica", "I"), second = Record("Helvetica", "I");
    second.start = {100 << 16, 20 << 16};
    first.next = &second;
    Ink e = Draw(first);
    EXPECT_GT(e.right, 100);
    // Stroked only: an outline, other ink than the fill's; no font: nothing.
    Ink stroked = Draw(Record("Helvetica", "W"), kZGMRenderStroke), filled = Draw(Record("Helvetica", "W"));
    EXPECT_GT(stroked.pixels, 20);
    EXPECT_NE(stroked.pixels, filled.pixels);
    EXPECT_EQ(Draw(Record("NoSuchFace", "W")).pixels, 0);
    // Double-byte text decoded through iconv: a hiragana (0x82 0xA0) inks.
    EXPECT_GT(Draw(Record("NotoSansCJKjp-Regular", "\x82\xA0", 1)).pixels, 20);
    // A lone lead byte at the end is a single byte (no glyph, no read past).
    EXPECT_EQ(Draw(Record("NotoSansCJKjp-Regular", "\x82", 1)).pixels, 0);
}

}  // namespace
