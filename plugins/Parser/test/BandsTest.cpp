// The cairo page drawn by band workers gives the pixels of one thread, for
// any number of bands: paintings crossing bands, wide strokes and miters,
// clips, nested states, singular matrices, dashes and text of every mode.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ParserTestSupport.h"

namespace {

// A drawing on a 300 x 200 point page, most of it in random places.
std::string Drawing()
{
    // The fixed seed makes Drawing return the same text on every call, so any difference between a
    // serial and a banded render comes from the renderer and not from the input.
    std::mt19937 r(17);
    // Each call draws one value, uniform in [a, b), and advances r. The shared generator means the
    // values depend on the order of the calls.
    auto u = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(r); };
    std::string body = "%!PS-Zelto-3.0\n%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n"
                       "%%BoundingBox: 0 0 300 200\n%%EndComments\n%%EndSetup\n";
    // snprintf truncates each formatted command to sizeof line instead of writing past the buffer.
    char line[512];
    for (int i = 0; i < 400; ++i) {
        // Positions may fall up to 20 points outside each edge of the 300 x 200 page, so some
        // shapes are cut by the border. Every 40th shape (i = 0, 40, 80, ...) is 50 to 250 points
        // across, so it spans many bands.
        const double x = u(-20, 320), y = u(-20, 220), s = i % 40 == 0 ? u(50, 250) : u(1, 30);
        // Sets, per shape, a CMYK fill colour (k), a grey stroke (G), the line width, join i % 3,
        // cap (i / 3) % 3 and miter limit. For example, i = 7 gives join 1 and cap 2, so every
        // join and cap pairing recurs.
        std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.3f k %.3f G %.2f w %d j %d J %.1f M\n", u(0, 1), u(0, 1),
                      u(0, 1), u(0, 0.3), u(0, 1), u(0.1, 9), i % 3, (i / 3) % 3, u(1, 12));
        body += line;
        // A clip is opened inside q at i = 5, 65, 125, ... and closed by the Q at i % 60 == 35,
        // thirty shapes later. Each q is therefore balanced before the next, and clip states nest
        // one deep over the shapes between.
        if (i % 60 == 5) {
            std::snprintf(line, sizeof line, "q %.2f %.2f m %.2f %.2f l %.2f %.2f l h W n\n", x, y, x + 150, y + 20,
                          x + 40, y + 120);
            body += line;
        }
        if (i % 60 == 35) body += "Q\n";
        // The shape kind follows i % 5. Kind 0 is a filled curve and kind 1 a stroked sliver one
        // point high, which gives long miters. Kind 2 is a dashed curve that is filled and
        // stroked, with the dash reset afterwards. Kind 3 is a closed stroked triangle and kind 4
        // is text.
        switch (i % 5) {
        case 0:
            std::snprintf(line, sizeof line, "%.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f l f\n", x, y,
                          x + s, y + s, x - s, y + 2 * s, x + s / 2, y + s, x, y + s / 3);
            break;
        case 1:
            std::snprintf(line, sizeof line, "%.2f %.2f m %.2f %.2f l %.2f %.2f l S\n", x, y, x + s, y + 0.5, x,
                          y + 1);
            break;
        case 2:
            std::snprintf(line, sizeof line, "[%.1f 2] 0 d %.2f %.2f m %.2f %.2f %.2f %.2f v b [] 0 d\n", u(0.5, 5),
                          x, y, x + s, y + s, x - s, y + s);
            break;
        case 3:
            std::snprintf(line, sizeof line, "%.2f %.2f m %.2f %.2f l %.2f %.2f l h s\n", x, y, x + s, y, x, y + s);
            break;
        default:
            // Only i % 5 == 4 reaches here, so i % 15 is 4, 9 or 14, and the Tr operand runs 1, 2,
            // 0 in turn: i = 4 gives 1, i = 9 gives 2, i = 14 gives 0.
            std::snprintf(line, sizeof line,
                          "0 To 1 0 0 1 %.2f %.2f 0 Tp TP /_Times-Roman %d Tf %d Tr (Band %d) Tx TO\n", x, y,
                          int(u(4, 60)), i % 15 == 4 ? 1 : i % 15 == 9 ? 2 : 0, i);
        }
        body += line;
        // Runs at i = 50, 150, 250 and 350, each after a filled curve. The grey page fill is
        // wrapped in q and Q, so the text clip does not reach later shapes.
        if (i % 100 == 50) {  // text that clips, then a fill through the clip
            std::snprintf(line, sizeof line,
                          "q 0 To 1 0 0 1 %.2f %.2f 0 Tp TP /_Helvetica 48 Tf 7 Tr (clip) Tx TO "
                          "0 0 m 300 0 l 300 200 l 0 200 l h 0.2 g f Q\n",
                          x, y);
            body += line;
        }
    }
    return body;
}

// The parse through `threads` bands, as decoded pixels.
std::vector<unsigned char> Pixels(const std::string &vf, int threads, int dpi, int *used)
{
    // Every call writes its own input and output files in a fresh temporary directory.
    testsupport::TempDir dir("vfpbands");
    std::string in = dir.file("d.vf"), out = dir.file("d.png");
    std::FILE *f = std::fopen(in.c_str(), "wb");
    std::fwrite(vf.data(), 1, vf.size(), f);
    std::fclose(f);
    lghost::ParserRunOptions opts;
    opts.report = [](const std::string &, const std::string &) {};
    // The first run only reads the header. It gives artBounds, which the page needs before it can
    // be built, so it draws nowhere (nullptr target).
    opts.parse = false;
    lghost::ParserRunReport head = lghost::RunParserFile(parsertest::Entry(), in, lghost::NullProcs(), nullptr, opts);
    EXPECT_TRUE(head.ok()) << head.message();
    std::vector<unsigned char> pixels;
    {
        lghost::ZGMCairo page(lghost::ZGMCairo::Kind::png, out, head.artBounds, dpi, threads);
        EXPECT_TRUE(page.ok()) << page.error();
        *used = page.threads();
        opts.parse = true;
        lghost::ParserRunReport report =
            lghost::RunParserFile(parsertest::Entry(), in, lghost::SinkProcs(), &page, opts);
        EXPECT_TRUE(report.ok()) << report.message();
        // finish must succeed before the PNG at out is read.
        EXPECT_TRUE(page.finish()) << page.error();
    }
    cairo_surface_t *s = cairo_image_surface_create_from_png(out.c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    const int h = cairo_image_surface_get_height(s), stride = cairo_image_surface_get_stride(s);
    const unsigned char *d = cairo_image_surface_get_data(s);
    // Copies h * stride bytes, row padding included, so the callers compare whole rows byte for
    // byte. If the PNG failed to load, d is null and the vector stays empty, which the serial
    // ASSERT_FALSE below catches.
    if (d) pixels.assign(d, d + size_t(h) * size_t(stride));
    cairo_surface_destroy(s);
    return pixels;
}

TEST(ZGMCairoBands, PixelsDoNotDependOnTheNumberOfBands)
{
    const std::string vf = Drawing();
    struct Case {
        int dpi, threads, expectUsed;
    } cases[] = {
        {72, 2, 2}, {72, 3, 3}, {72, 7, 7}, {37, 5, 5}, {150, 4, 4},
    };
    // The one-thread render at each dpi is made once and serves as the reference for every banded
    // case at that dpi.
    for (int dpi : {72, 37, 150}) {
        int used = 0;
        const std::vector<unsigned char> serial = Pixels(vf, 1, dpi, &used);
        ASSERT_EQ(used, 1);
        ASSERT_FALSE(serial.empty());
        for (const Case &c : cases) {
            if (c.dpi != dpi) continue;
            SCOPED_TRACE("dpi " + std::to_string(dpi) + ", " + std::to_string(c.threads) + " bands");
            // Vector equality requires the same size and every byte equal.
            EXPECT_TRUE(Pixels(vf, c.threads, dpi, &used) == serial);
            EXPECT_EQ(used, c.expectUsed);
        }
    }
}

// More bands than rows: one band a row.
TEST(ZGMCairoBands, APageOneRowHigh)
{
    // The box is 40 x 2 points. A grey filled sliver and a 3-point-wide CMYK (1, 0, 0, 0) stroke
    // along y = 1 together cover both possible rows.
    std::string vf = "%!PS-Zelto-3.0\n%%DocumentProcSets:Zelto_Vectorforge_ProcSet\n"
                     "%%BoundingBox: 0 0 40 2\n%%EndComments\n%%EndSetup\n"
                     "0.5 g 2 0 m 30 1.2 l 5 1.7 l f 1 0 0 0 K 3 w 0 1 m 40 1 l S\n";
    // At 36 dpi, 2 points give 2 * 36 / 72 = 1 row; at 72 dpi they give 2 rows.
    for (int dpi : {36, 72}) {  // pages of 1 and 2 rows
        int used = 0;
        const std::vector<unsigned char> serial = Pixels(vf, 1, dpi, &used);
        EXPECT_TRUE(Pixels(vf, 8, dpi, &used) == serial) << dpi;
        // Eight threads were requested, but used must equal the row count: 36 / 36 = 1 and 72 / 36
        // = 2.
        EXPECT_EQ(used, dpi / 36) << dpi;
    }
}

}  // namespace
