// The screen reader on private servers of every usual depth: a pattern of
// pixel values put on the root with XPutImage reads back as the colours
// the rule gives (direct visuals: floor(v x 255 / max) per channel; mapped
// visuals: the colormap's colour, round(c x 255 / 65535)), and rectangles
// not inside the root give null without an X error.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "ReadDisplay.h"
#include "testsupport/XtDrive.h"

namespace {

// Counts X errors reported while CountError is the handler; the last test sets it to 0 before its
// cases and expects it still 0 after a final XSync.
int gErrors = 0;
int CountError(Display *, XErrorEvent *)
{
    ++gErrors;
    return 0;
}

// Starts a private Xvfb of the given depth at 200 x 120 and connects to it. d stays null when the
// server has no name or XOpenDisplay fails; each test decides whether that is a skip or a failure.
// The destructor body closes d before the members are destroyed, so the connection goes before the
// server.
struct Server {
    std::unique_ptr<xtdrive::Xvfb> xvfb;
    Display *d = nullptr;
    explicit Server(int depth)
    {
        xvfb = std::make_unique<xtdrive::Xvfb>(depth, 200, 120);
        if (!xvfb->Name().empty()) d = XOpenDisplay(xvfb->Name().c_str());
    }
    ~Server()
    {
        if (d) XCloseDisplay(d);
    }
};

// Counts the zero bits below the mask's lowest set bit, as the reader does (0 for a zero mask), so
// the expected values come from the same shift.
int Shift(unsigned long m)
{
    int n = 0;
    while (m && !(m & 1)) m >>= 1, ++n;
    return n;
}

// The expected 8-bit value of one channel is floor(v x 255 / max), where v is the channel's bits
// and max is the mask shifted down. With mask 0x7C00, max is 31 and v = 16 gives 4080 / 31 = 131.
uint32_t Scaled(unsigned long p, unsigned long mask)
{
    const unsigned long max = mask >> Shift(mask);
    return uint32_t(((p & mask) >> Shift(mask)) * 255 / max);
}

// Puts `values` (w x h pixel values) on the root at (x, y).
void Put(Display *d, const std::vector<unsigned long> &values, int x, int y, int w, int h)
{
    const int s = DefaultScreen(d);
    // The image is created without data, so a zeroed buffer of bytes_per_line x h is attached
    // below; XDestroyImage frees it with the image.
    XImage *img = XCreateImage(d, DefaultVisual(d, s), unsigned(DefaultDepth(d, s)), ZPixmap, 0, nullptr, unsigned(w),
                               unsigned(h), 32, 0);
    img->data = static_cast<char *>(std::calloc(size_t(img->bytes_per_line) * size_t(h), 1));
    // XPutPixel packs each value in the visual's own layout, so the root holds exactly these pixel
    // values.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) XPutPixel(img, i, j, values[size_t(j * w + i)]);
    XPutImage(d, RootWindow(d, s), DefaultGC(d, s), img, 0, 0, x, y, unsigned(w), unsigned(h));
    // Syncing makes sure the pixels are on the root before the caller reads them back.
    XSync(d, False);
    XDestroyImage(img);
}

// Reads the reader's output as 4 bytes a pixel with red lowest; the fourth byte is left out, so
// only the colour bytes are compared.
uint32_t At(const XImage *img, int x, int y)
{
    const auto *p = reinterpret_cast<const uint8_t *>(img->data) + size_t(y) * size_t(img->bytes_per_line) + size_t(x) * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// The parameter is the Xvfb screen depth.
class DirectDepth : public ::testing::TestWithParam<int> {};

TEST_P(DirectDepth, PatternReadsBackScaled)
{
    if (!xtdrive::Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    Server server(GetParam());
    if (!server.d) {
        if (GetParam() == 30) GTEST_SKIP() << "this Xvfb offers no depth 30";
        FAIL() << server.xvfb->Error();
    }
    Display *d = server.d;
    Visual *v = DefaultVisual(d, DefaultScreen(d));
    // The expected values are built from the channel masks, so the default visual must be a direct
    // one.
    ASSERT_TRUE(v->c_class == TrueColor || v->c_class == DirectColor);
    const unsigned long all = v->red_mask | v->green_mask | v->blue_mask;
    const int w = 37, h = 11, x0 = 50, y0 = 30;
    // Seeding with the depth makes each depth's pattern the same on every run.
    std::mt19937 rng(GetParam());
    std::vector<unsigned long> values(size_t(w * h));
    // Masking with the union of the channel masks keeps only bits that some channel uses.
    for (auto &p : values) p = rng() & all;
    // Each channel's extremes, in the first row.
    values[0] = 0;
    values[1] = all;
    values[2] = v->red_mask;
    values[3] = v->green_mask;
    values[4] = v->blue_mask;
    Put(d, values, x0, y0, w, h);
    // The hints value is arbitrary, because the reader ignores hints; a null hintsReturn must also
    // be accepted.
    XImage *img = XReadDisplay(d, RootWindow(d, DefaultScreen(d)), x0, y0, unsigned(w), unsigned(h), 0xFEFF8002, nullptr);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->bits_per_pixel, 32);
    EXPECT_EQ(img->bytes_per_line, w * 4);
    // All channel bits set gives max x 255 / max = 255 in each of the three bytes.
    EXPECT_EQ(At(img, 1, 0), 0xFFFFFFu);
    EXPECT_EQ(At(img, 2, 0), 0x0000FFu);
    EXPECT_EQ(At(img, 4, 0), 0xFF0000u);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long p = values[size_t(y * w + x)];
            const uint32_t want = Scaled(p, v->red_mask) | Scaled(p, v->green_mask) << 8 | Scaled(p, v->blue_mask) << 16;
            // Only the first five mismatches are reported, and any mismatch fails the test.
            if (At(img, x, y) != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " value " << std::hex << p << ": " << At(img, x, y)
                              << " not " << want;
        }
    XDestroyImage(img);
}

INSTANTIATE_TEST_SUITE_P(Depths, DirectDepth, ::testing::Values(15, 16, 24, 30));

TEST(ReadDisplay, PseudoColorThroughTheColormap)
{
    if (!xtdrive::Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    Server server(8);
    ASSERT_NE(server.d, nullptr) << server.xvfb->Error();
    Display *d = server.d;
    const int s = DefaultScreen(d);
    ASSERT_EQ(DefaultVisual(d, s)->c_class, PseudoColor);
    // Four cells of chosen colours. The server keeps 8 bits of each
    // component (bits_per_rgb), so the values are ones it stores as given
    // or whose rounding is plain: 0x8000 is 127.5 and goes up.
    unsigned long pixels[4];
    // Allocates four writable, non-contiguous cells with no plane masks, whose colours are then
    // set with XStoreColor.
    ASSERT_TRUE(XAllocColorCells(d, DefaultColormap(d, s), False, nullptr, 0, pixels, 4));
    const unsigned short c16[4][3] = {{0, 65535, 0x8000}, {0x7F7F, 0x0101, 0xFEFE}, {65535, 65535, 65535}, {0x1212, 0xABAB, 0x0000}};
    // Each word is red | green << 8 | blue << 16 after rounding. For 0x7F7F: (32639 x 255 + 32767)
    // / 65535 = 127 = 0x7F.
    const uint32_t want[4] = {0x80FF00, 0xFE017F, 0xFFFFFF, 0x00AB12};
    for (int i = 0; i < 4; ++i) {
        XColor c{};
        c.pixel = pixels[i];
        c.red = c16[i][0], c.green = c16[i][1], c.blue = c16[i][2];
        c.flags = DoRed | DoGreen | DoBlue;
        XStoreColor(d, DefaultColormap(d, s), &c);
    }
    const int w = 8, h = 3;
    std::vector<unsigned long> values(size_t(w * h));
    // The four cells repeat along each row. Because w = 8 is a multiple of 4, index (y x w + x) %
    // 4 picks the same cell as want below.
    for (size_t i = 0; i < values.size(); ++i) values[i] = pixels[i % 4];
    Put(d, values, 10, 20, w, h);
    XImage *img = XReadDisplay(d, RootWindow(d, s), 10, 20, w, h, 0, nullptr);
    ASSERT_NE(img, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(At(img, x, y), want[size_t(y * w + x) % 4]) << x << "," << y;
    XDestroyImage(img);
}

TEST(ReadDisplay, RectanglesNotInsideTheRootGiveNullWithoutAnError)
{
    if (!xtdrive::Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    Server server(24);
    ASSERT_NE(server.d, nullptr) << server.xvfb->Error();
    Display *d = server.d;
    const Window root = RootWindow(d, DefaultScreen(d));
    // The query succeeds on any open display, and null base pointers are allowed.
    EXPECT_TRUE(XReadDisplayQueryExtension(d, nullptr, nullptr));
    // Any X error caused by XReadDisplay is counted instead of going to the default handler.
    auto old = XSetErrorHandler(CountError);
    gErrors = 0;
    struct Case {
        int x, y;
        unsigned w, h;
        // ok tells whether an image is expected. (199, 119, 1, 1) is the last pixel and fits
        // exactly. (191, 0, 10, 10) reaches 201 > 200. Width 0x80000000 goes far past the root.
        bool ok;
    } cases[] = {
        {0, 0, 200, 120, true},   {199, 119, 1, 1, true}, {-1, 0, 10, 10, false}, {0, -1, 10, 10, false},
        {191, 0, 10, 10, false},  {0, 111, 10, 10, false}, {0, 0, 0, 10, false},  {0, 0, 10, 0, false},
        {0, 0, 201, 120, false},  {100, 60, 0x80000000u, 1, false},
    };
    for (const Case &c : cases) {
        XImage *img = XReadDisplay(d, root, c.x, c.y, c.w, c.h, 0, nullptr);
        EXPECT_EQ(img != nullptr, c.ok) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        if (img) {
            // A returned image has exactly the requested size.
            EXPECT_EQ(img->width, int(c.w));
            EXPECT_EQ(img->height, int(c.h));
            XDestroyImage(img);
        }
    }
    // Syncing delivers any error the calls caused to CountError before the count is checked.
    XSync(d, False);
    EXPECT_EQ(gErrors, 0);
    XSetErrorHandler(old);
}

}  // namespace
