// The colour adjusters on private servers: the kind chosen for each visual
// class, the cells a map adjuster takes and writes, the pixels a soft one
// composes, at depths 8, 16, 24 and 30.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "ColorAdjust.h"
#include "testsupport/XtDrive.h"

namespace {

// Tests make 21 gray levels, 0..20; level i reads ramp index i*255/20, so level 10 reads index 127
// and level 20 reads index 255.
constexpr int kLevels = 21;

struct Server {
    std::unique_ptr<xtdrive::Xvfb> xvfb;
    Display *display = nullptr;
    // When Xvfb is missing or a server fails to start, display stays null; NEED_SERVER and the
    // tests check for that.
    explicit Server(int depth, const std::vector<std::string> &serverArgs = {})
    {
        if (!xtdrive::Installed("Xvfb")) return;
        xvfb = std::make_unique<xtdrive::Xvfb>(depth, 640, 480, 60000, serverArgs);
        if (!xvfb->Name().empty()) display = XOpenDisplay(xvfb->Name().c_str());
    }
    ~Server()
    {
        if (display != nullptr) XCloseDisplay(display);
    }
    Screen *screen() const { return DefaultScreenOfDisplay(display); }
    // A visual of the class at the root's depth, or null.
    Visual *VisualOf(int visualClass) const
    {
        XVisualInfo want{};
        want.screen = DefaultScreen(display);
        want.depth = DefaultDepth(display, want.screen);
        want.c_class = visualClass;
        int n = 0;
        XVisualInfo *found =
            XGetVisualInfo(display, VisualScreenMask | VisualDepthMask | VisualClassMask, &want, &n);
        // The first match is returned; the Visual belongs to the display, so it outlives the freed
        // info list.
        Visual *visual = n > 0 ? found[0].visual : nullptr;
        if (found != nullptr) XFree(found);
        return visual;
    }
};

using AdjusterPtr = std::unique_ptr<ColorAdjuster, void (*)(ColorAdjuster *)>;
AdjusterPtr Make(const Server &s, Visual *visual, bool privateMap, int levels = kLevels)
{
    // FreeAdjuster is the deleter, so each adjuster is freed when its pointer leaves scope, before
    // the Server declared earlier closes the display.
    return AdjusterPtr(CreateColorAdjuster(s.display, visual, s.screen(), privateMap, levels), FreeAdjuster);
}

// A cell's colour as the server keeps it: Xvfb holds 8 bits a component
// (a stored 0x7FFF reads back as 0x7F7F), so the top byte is compared.
XColor Cell(Display *d, Colormap map, unsigned long pixel)
{
    XColor c{};
    c.pixel = pixel;
    XQueryColor(d, map, &c);
    // Keeps only the top byte of each 16-bit component, e.g. 32767 >> 8 = 127, to compare with
    // 8-bit ramp values.
    c.red >>= 8;
    c.green >>= 8;
    c.blue >>= 8;
    return c;
}

Adjustments Sample()
{
    // Fields in declaration order: white point 200, 255, 180; black point 30, 0, 12; balance -40,
    // 0, 60; gammaTarget 220; gammaOffset 15.
    Adjustments a{{200, 255, 180}, {30, 0, 12}, {-40, 0, 60}, 220, 15};
    return a;
}

// Skips the test when Xvfb is absent; otherwise a missing display fails it with the server's error
// text.
#define NEED_SERVER(s)                                                               \
    if (!xtdrive::Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";        \
    ASSERT_NE((s).display, nullptr) << ((s).xvfb ? (s).xvfb->Error() : std::string())

TEST(CalibrationAdjusters, TheKindFollowsTheVisualClass)
{
    Server s(8);
    NEED_SERVER(s);
    // An 8-bit server's root is PseudoColor, and each class looked up below must exist at that
    // depth.
    ASSERT_EQ(DefaultVisualOfScreen(s.screen())->c_class, PseudoColor);
    enum Kind { fails, sharedMap, privateMap, soft };
    struct Case {
        const char *name;
        int visualClass;
        bool askPrivate;
        Kind kind;
    } cases[] = {
        {"PseudoColor root, shared", PseudoColor, false, sharedMap},
        {"PseudoColor root, private", PseudoColor, true, privateMap},
        {"GrayScale, private", GrayScale, true, fails},
        {"StaticGray", StaticGray, false, fails},
        {"StaticGray, private", StaticGray, true, fails},
        {"StaticColor", StaticColor, false, fails},
        {"TrueColor", TrueColor, false, soft},
        {"TrueColor, private asked", TrueColor, true, soft},
        // 3 bits of red: 8 cells a channel, no room for 21 levels.
        {"DirectColor of 8 cells", DirectColor, true, fails},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Visual *visual = s.VisualOf(c.visualClass);
        ASSERT_NE(visual, nullptr);
        AdjusterPtr a = Make(s, visual, c.askPrivate);
        if (c.kind == fails) {
            EXPECT_EQ(a, nullptr);
            continue;
        }
        ASSERT_NE(a, nullptr);
        const AdjustParams params = GetAdjustParams(a.get());
        EXPECT_EQ(params.soft, c.kind == soft);
        EXPECT_EQ(params.visualInfo->visualid, XVisualIDFromVisual(visual));
        if (c.kind == soft) {
            EXPECT_EQ(params.colormap, 0u);
        }
        if (c.kind == sharedMap) {
            EXPECT_EQ(params.colormap, DefaultColormapOfScreen(s.screen()));
        }
        if (c.kind == privateMap) {
            EXPECT_NE(params.colormap, 0u);
            EXPECT_NE(params.colormap, DefaultColormapOfScreen(s.screen()));
        }
        // For each adjuster made, index -1 must give the same pixel as level 10.
        EXPECT_EQ(GetGray(a.get(), -1), GetGray(a.get(), 10));
    }
    // One level has no spread.
    EXPECT_EQ(Make(s, s.VisualOf(PseudoColor), false, 1), nullptr);
}

TEST(CalibrationAdjusters, TheRootVisualChosenByTheServer)
{
    if (!xtdrive::Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    struct Case {
        const char *visualClass;  // Xvfb -cc
        int expected;
        bool made, soft;
    } cases[] = {
        {"0", StaticGray, false, false},
        {"1", GrayScale, true, false},  // cells of the shared map
        {"2", StaticColor, false, false},
        {"4", TrueColor, true, true},
        {"5", DirectColor, false, false},  // 8 cells a channel: no room for 21
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.visualClass);
        // Each case starts its own 8-bit server, whose root visual class is set by -cc.
        Server s(8, {"-cc", c.visualClass});
        ASSERT_NE(s.display, nullptr);
        Visual *root = DefaultVisualOfScreen(s.screen());
        ASSERT_EQ(root->c_class, c.expected);
        // Made on the root visual without a private map: GrayScale gets cells of the shared map,
        // TrueColor is soft, and the other three classes give no adjuster.
        AdjusterPtr a = Make(s, root, false);
        EXPECT_EQ(a != nullptr, c.made);
        if (a != nullptr) {
            EXPECT_EQ(GetAdjustParams(a.get()).soft, c.soft);
        }
    }
}

TEST(CalibrationAdjusters, APrivateMapTakesTheTopCells)
{
    Server s(8);
    NEED_SERVER(s);
    AdjusterPtr a = Make(s, s.VisualOf(PseudoColor), true);
    ASSERT_NE(a, nullptr);
    const Colormap map = GetAdjustParams(a.get()).colormap;
    for (int i = 0; i < kLevels; ++i) {
        SCOPED_TRACE(i);
        // The private map's levels take the highest pixels: with 21 levels, level i is pixel 235 +
        // i, so level 0 is 235 and level 20 is 255.
        EXPECT_EQ(GetGray(a.get(), i), static_cast<unsigned long>(256 - kLevels + i));
        const XColor c = Cell(s.display, map, GetGray(a.get(), i));
        // Before any settings, level i holds the linear gray i*65535/20, compared by top byte;
        // level 1 is 3276, read as 12.
        const int want = (i == 10 ? 32767 : i * 65535 / 20) >> 8;
        EXPECT_EQ(c.red, want);
        EXPECT_EQ(c.green, want);
        EXPECT_EQ(c.blue, want);
    }
    // An index past the top gives level 20's pixel.
    EXPECT_EQ(GetGray(a.get(), 99), GetGray(a.get(), 20));
    // The cells below are the default colormap's.
    for (unsigned long pixel : {0ul, 1ul, 200ul}) {
        // Pixels below 235 in the private map must hold the same colours as the default map's
        // cells.
        const XColor mine = Cell(s.display, map, pixel), shared = Cell(s.display, DefaultColormapOfScreen(s.screen()), pixel);
        EXPECT_TRUE(mine.red == shared.red && mine.green == shared.green && mine.blue == shared.blue) << pixel;
    }
}

TEST(CalibrationAdjusters, MapCellsHoldTheRamps)
{
    Server s(8);
    NEED_SERVER(s);
    unsigned char ramps[3][256];
    const Adjustments settings = Sample();
    MakeRamps(&settings, 1.0, ramps[0], ramps[1], ramps[2]);
    for (bool askPrivate : {false, true}) {
        SCOPED_TRACE(askPrivate ? "private" : "shared");
        AdjusterPtr a = Make(s, s.VisualOf(PseudoColor), askPrivate);
        ASSERT_NE(a, nullptr);
        // MakeAdjustments rewrites cell colours but keeps the pixel of each level.
        const unsigned long before = GetGray(a.get(), 7);
        ASSERT_TRUE(MakeAdjustments(a.get(), &settings));
        EXPECT_EQ(GetGray(a.get(), 7), before) << "the pixels stay";
        for (int i = 0; i < kLevels; ++i) {
            // Level to ramp index as SoftGetGray computes it; level 7 reads index 89.
            const int k = i * 255 / 20;
            const XColor c = Cell(s.display, GetAdjustParams(a.get()).colormap, GetGray(a.get(), i));
            EXPECT_EQ(c.red, ramps[0][k]) << i;
            EXPECT_EQ(c.green, ramps[1][k]) << i;
            EXPECT_EQ(c.blue, ramps[2][k]) << i;
        }
    }
}

// The pixel of a level: each ramp value scaled to its field, rounded.
unsigned long Composed(const XVisualInfo &v, const unsigned char ramps[3][256], int k)
{
    unsigned long pixel = 0;
    const unsigned long masks[3] = {v.red_mask, v.green_mask, v.blue_mask};
    for (int c = 0; c < 3; ++c) {
        int shift = 0;
        while (!((masks[c] >> shift) & 1)) ++shift;
        const unsigned long top = masks[c] >> shift;
        // Scales with rounding to nearest: ramp 127 in a 5-bit field (top 31) gives 127*31/255 =
        // 15.4, so 15; an 8-bit field keeps the value.
        pixel |= static_cast<unsigned long>(std::lround(ramps[c][k] * double(top) / 255.0)) << shift;
    }
    return pixel;
}

TEST(CalibrationAdjusters, SoftPixelsHoldEachFieldsScaledRamp)
{
    if (!xtdrive::Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    unsigned char ramps[3][256];
    const Adjustments settings = Sample();
    MakeRamps(&settings, 1.0, ramps[0], ramps[1], ramps[2]);
    for (int depth : {8, 16, 24, 30}) {
        SCOPED_TRACE(depth);
        Server s(depth);
        // Depth 30 is optional: when its server does not start, the case is skipped.
        if (depth == 30 && s.display == nullptr) continue;  // not every server offers it
        ASSERT_NE(s.display, nullptr);
        AdjusterPtr a = Make(s, s.VisualOf(TrueColor), false);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(GetAdjustParams(a.get()).soft);
        const XVisualInfo &v = *GetAdjustParams(a.get()).visualInfo;
        unsigned char identity[3][256];
        for (int i = 0; i < 256; ++i) identity[0][i] = identity[1][i] = identity[2][i] = i;
        EXPECT_EQ(GetGray(a.get(), 0), 0u);
        // With identity ramps, level 0 is all zero and level 20 fills every field, the union of
        // the three masks.
        EXPECT_EQ(GetGray(a.get(), 20), v.red_mask | v.green_mask | v.blue_mask);
        // Level 10 reads index 127 of the identity ramps.
        EXPECT_EQ(GetGray(a.get(), 10), Composed(v, identity, 127));
        ASSERT_TRUE(MakeAdjustments(a.get(), &settings));
        // After MakeAdjustments each level must match the test's own rounding of the Sample ramps.
        for (int i = 0; i < kLevels; ++i) EXPECT_EQ(GetGray(a.get(), i), Composed(v, ramps, i * 255 / 20)) << i;
        if (depth == 24) {
            // 8-bit fields: the ramp bytes themselves.
            const int k = 12 * 255 / 20;
            // At depth 24 the test expects red, green and blue in bits 16-23, 8-15 and 0-7, so
            // level 12 (index 153) is built from the ramp bytes directly.
            EXPECT_EQ(GetGray(a.get(), 12), static_cast<unsigned long>(ramps[0][k] << 16 | ramps[1][k] << 8 | ramps[2][k]));
        }
    }
}

TEST(CalibrationAdjusters, DirectColorCellsCarryTheLevelInEveryField)
{
    Server s(24);
    NEED_SERVER(s);
    Visual *visual = s.VisualOf(DirectColor);
    if (visual == nullptr) GTEST_SKIP() << "no DirectColor visual";
    // Asking for no private map still yields a map of the adjuster's own, apart from the default
    // map.
    AdjusterPtr a = Make(s, visual, false);  // the root is TrueColor: a map of its own
    ASSERT_NE(a, nullptr);
    const AdjustParams params = GetAdjustParams(a.get());
    EXPECT_FALSE(params.soft);
    EXPECT_NE(params.colormap, DefaultColormapOfScreen(s.screen()));
    for (int i = 0; i < kLevels; ++i) {
        // Level i's cell is pixel 235 + i repeated in each 8-bit field; level 0 is 0xEBEBEB.
        const unsigned long v = 256 - kLevels + i;
        EXPECT_EQ(GetGray(a.get(), i), v << 16 | v << 8 | v) << i;
    }
    const Adjustments settings = Sample();
    ASSERT_TRUE(MakeAdjustments(a.get(), &settings));
    unsigned char ramps[3][256];
    MakeRamps(&settings, 1.0, ramps[0], ramps[1], ramps[2]);
    // Level 20's cell must hold ramp index 255 for red and blue after adjusting.
    const XColor c = Cell(s.display, params.colormap, GetGray(a.get(), 20));
    EXPECT_EQ(c.red, ramps[0][255]);
    EXPECT_EQ(c.blue, ramps[2][255]);
}

}  // namespace
