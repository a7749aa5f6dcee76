// Regions of any shape: the operations against a pixel-set model, the
// classic data layout, clipping and masking by shape, and the arithmetic
// transfer modes with the port's op and hilite colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "QuickDrawTestSupport.h"
#include "ridedu/memory/Memory.h"

namespace {

using qdtest::World;

constexpr int kSide = 64;   // the model's area: [-6, 58) on both axes, past every region made here
constexpr int kOrigin = -6;
using Mask = std::vector<uint8_t>;

// The region's pixels, painted black into a white world over the model's
// area; every tenth row also asked of PtInRgn.
Mask MaskOf(RgnHandle rgn)
{
    const int16_t lo = kOrigin, hi = int16_t(kOrigin + kSide);
    World w(32, Rect{lo, lo, hi, hi});
    EraseRect(&w.get()->portRect);
    PaintRgn(rgn);
    const std::vector<uint8_t> rgb = qdtest::Pixels(&w.get()->portBits);
    Mask m(kSide * kSide);
    for (size_t i = 0; i < m.size(); ++i) m[i] = rgb[3 * i] == 0 ? 1 : 0;
    for (int y = 0; y < kSide; y += 10)
        for (int x = 0; x < kSide; ++x)
            EXPECT_EQ(PtInRgn(Point{int16_t(y + kOrigin), int16_t(x + kOrigin)}, rgn) != 0, m[size_t(y * kSide + x)] != 0);
    return m;
}

// A region made of a few rectangles, united, subtracted or xored in turn.
RgnHandle RandomRegion(std::mt19937 &rng)
{
    RgnHandle r = NewRgn(), piece = NewRgn();
    std::uniform_int_distribution<int> pos(0, 36), len(1, 14), how(0, 2);
    const int n = 1 + int(rng() % 5);
    for (int i = 0; i < n; ++i) {
        const int16_t x = int16_t(pos(rng)), y = int16_t(pos(rng));
        SetRectRgn(piece, x, y, int16_t(x + len(rng)), int16_t(y + len(rng)));
        switch (i == 0 ? 0 : how(rng)) {
        case 0: UnionRgn(r, piece, r); break;
        case 1: DiffRgn(r, piece, r); break;
        default: XorRgn(r, piece, r); break;
        }
    }
    DisposeRgn(piece);
    return r;
}

// The rows of a region's data after its header.
std::vector<int16_t> Words(RgnHandle rgn)
{
    const size_t n = (size_t((**rgn).rgnSize) - sizeof(Region)) / 2;
    std::vector<int16_t> w(n);
    std::memcpy(w.data(), reinterpret_cast<const uint8_t *>(*rgn) + sizeof(Region), 2 * n);
    return w;
}

TEST(Regions, OperationsAgreeWithPixelSets)
{
    std::mt19937 rng(7);
    RgnHandle dst = NewRgn();
    for (int round = 0; round < 60; ++round) {
        RgnHandle a = RandomRegion(rng), b = RandomRegion(rng);
        const Mask ma = MaskOf(a), mb = MaskOf(b);
        struct Op {
            const char *name;
            void (*call)(RgnHandle, RgnHandle, RgnHandle);
            bool (*model)(bool, bool);
        };
        const Op ops[] = {
            {"union", UnionRgn, [](bool x, bool y) { return x || y; }},
            {"sect", SectRgn, [](bool x, bool y) { return x && y; }},
            {"diff", DiffRgn, [](bool x, bool y) { return x && !y; }},
            {"xor", XorRgn, [](bool x, bool y) { return x != y; }},
        };
        for (const Op &op : ops) {
            SCOPED_TRACE(std::string(op.name) + " round " + std::to_string(round));
            op.call(a, b, dst);
            Mask want(ma.size());
            bool any = false;
            for (size_t i = 0; i < want.size(); ++i) any |= (want[i] = op.model(ma[i], mb[i]) ? 1 : 0);
            ASSERT_EQ(MaskOf(dst), want);
            EXPECT_EQ(EmptyRgn(dst) != 0, !any);
            // The box is the tightest one.
            if (any) {
                int top = kSide, left = kSide, bottom = -1, right = -1;
                for (int y = 0; y < kSide; ++y)
                    for (int x = 0; x < kSide; ++x)
                        if (want[size_t(y * kSide + x)]) {
                            top = std::min(top, y), left = std::min(left, x);
                            bottom = std::max(bottom, y + 1), right = std::max(right, x + 1);
                        }
                const Rect box = (**dst).rgnBBox;
                EXPECT_EQ(box.top, top + kOrigin);
                EXPECT_EQ(box.left, left + kOrigin);
                EXPECT_EQ(box.bottom, bottom + kOrigin);
                EXPECT_EQ(box.right, right + kOrigin);
            }
        }
        // The same shape built twice is equal; a copy equals its source.
        RgnHandle c = NewRgn();
        CopyRgn(a, c);
        EXPECT_TRUE(EqualRgn(a, c));
        XorRgn(a, b, c);
        EXPECT_EQ(EqualRgn(a, c) != 0, EmptyRgn(b) != 0);
        DisposeRgn(c);
        DisposeRgn(a);
        DisposeRgn(b);
    }
    DisposeRgn(dst);
}

// InsetRgn erodes (dilates for negative values) by a (2dh+1) x (2dv+1)
// box, each axis on its own; OffsetRgn moves every pixel.
TEST(Regions, InsetAndOffsetAgreeWithMorphology)
{
    struct Inset {
        int16_t dh, dv;
    };
    const Inset insets[] = {{1, 1}, {2, 0}, {0, 3}, {-1, -2}, {3, 3}, {-3, 1}};
    std::mt19937 rng(11);
    for (int round = 0; round < 25; ++round) {
        RgnHandle a = RandomRegion(rng);
        OffsetRgn(a, 2, 2);
        const Mask m = MaskOf(a);
        auto at = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < kSide && y < kSide && m[size_t(y * kSide + x)];
        };
        for (const Inset &k : insets) {
            SCOPED_TRACE(std::to_string(k.dh) + "," + std::to_string(k.dv) + " round " + std::to_string(round));
            RgnHandle r = NewRgn();
            CopyRgn(a, r);
            InsetRgn(r, k.dh, k.dv);
            // Horizontal first, then vertical, as the shape is separable.
            Mask h(m.size()), want(m.size());
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    bool v = k.dh >= 0;
                    for (int d = -std::abs(k.dh); d <= std::abs(k.dh); ++d)
                        v = k.dh >= 0 ? (v && at(x + d, y)) : (v || at(x + d, y));
                    h[size_t(y * kSide + x)] = v;
                }
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    bool v = k.dv >= 0;
                    for (int d = -std::abs(k.dv); d <= std::abs(k.dv); ++d) {
                        const int yy = y + d;
                        const bool in = yy >= 0 && yy < kSide && h[size_t(yy * kSide + x)];
                        v = k.dv >= 0 ? (v && in) : (v || in);
                    }
                    want[size_t(y * kSide + x)] = v;
                }
            EXPECT_EQ(MaskOf(r), want);
            DisposeRgn(r);
        }
        RgnHandle moved = NewRgn();
        CopyRgn(a, moved);
        OffsetRgn(moved, -3, 5);
        const Mask mm = MaskOf(moved);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (x + 3 < kSide && y - 5 >= 0) {
                    ASSERT_EQ(mm[size_t(y * kSide + x)], m[size_t((y - 5) * kSide + x + 3)]);
                }
        DisposeRgn(moved);
        DisposeRgn(a);
    }
}

// An L: rows where the region changes, the columns that swap, 0x7FFF
// after each row and after the last.
TEST(Regions, DataHasTheClassicLayout)
{
    RgnHandle a = NewRgn(), b = NewRgn();
    SetRectRgn(a, 0, 0, 20, 10);
    SetRectRgn(b, 0, 10, 10, 20);
    EXPECT_EQ((**a).rgnSize, 10);
    UnionRgn(a, b, a);
    const std::vector<int16_t> want{0, 0, 20, 0x7FFF, 10, 10, 20, 0x7FFF, 20, 0, 10, 0x7FFF, 0x7FFF};
    EXPECT_EQ(Words(a), want);
    EXPECT_EQ((**a).rgnSize, int16_t(10 + 2 * want.size()));
    EXPECT_EQ((**a).rgnBBox.bottom, 20);
    EXPECT_EQ((**a).rgnBBox.right, 20);
    const Rect inHole{12, 12, 18, 18}, touching{9, 9, 11, 11};
    EXPECT_FALSE(RectInRgn(&inHole, a));
    EXPECT_TRUE(RectInRgn(&touching, a));
    // Cutting the L back to a rectangle stores the header alone.
    DiffRgn(a, b, a);
    EXPECT_EQ((**a).rgnSize, 10);
    DisposeRgn(a);
    DisposeRgn(b);
}

// A staircase doubles its rows at each step; past 32767 bytes of data the
// result is the empty region and QDError says why.
TEST(Regions, TooBigResultIsEmptyWithAnError)
{
    RgnHandle r = NewRgn(), moved = NewRgn();
    SetRectRgn(r, 0, 0, 1, 1);
    int16_t n = 1;
    OSErr err = noErr;
    for (int step = 0; step < 14 && err == noErr; ++step) {
        CopyRgn(r, moved);
        OffsetRgn(moved, n, n);
        UnionRgn(r, moved, r);
        err = QDError();
        n = int16_t(n * 2);
    }
    EXPECT_EQ(err, rgnTooBigErr);
    EXPECT_TRUE(EmptyRgn(r));
    DisposeRgn(r);
    DisposeRgn(moved);
}

// Hand-made region data that does not make a region reads as its box.
TEST(Regions, MalformedDataReadsAsTheBox)
{
    RgnHandle r = NewRgn();
    SetHandleSize(reinterpret_cast<Handle>(r), 24);
    const int16_t words[] = {0, 5, 2, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF};   // columns descending, never closed
    std::memcpy(reinterpret_cast<uint8_t *>(*r) + sizeof(Region), words, sizeof(words) - 2);
    (**r).rgnSize = 22;
    (**r).rgnBBox = Rect{0, 0, 4, 8};
    EXPECT_TRUE(PtInRgn(Point{3, 7}, r));
    EXPECT_FALSE(PtInRgn(Point{4, 7}, r));
    DisposeRgn(r);
}

// The L used by the drawing tests, and its pixels.
RgnHandle LRegion()
{
    RgnHandle a = NewRgn(), b = NewRgn();
    SetRectRgn(a, 2, 2, 18, 8);
    SetRectRgn(b, 2, 8, 8, 18);
    UnionRgn(a, b, a);
    DisposeRgn(b);
    return a;
}
bool InL(int x, int y) { return (y >= 2 && y < 8 && x >= 2 && x < 18) || (y >= 8 && y < 18 && x >= 2 && x < 8); }

TEST(Regions, ClipMaskAndVerbsFollowTheShape)
{
    RgnHandle l = LRegion();
    struct DrawCase {
        const char *name;
        void (*draw)(RgnHandle l);
        bool (*want)(int x, int y);
    };
    const DrawCase cases[] = {
        {"clip to the L, paint everything",
         [](RgnHandle l) {
             SetClip(l);
             const Rect all{0, 0, 20, 20};
             PaintRect(&all);
         },
         [](int x, int y) { return InL(x, y); }},
        {"paint the L", [](RgnHandle l) { PaintRgn(l); }, [](int x, int y) { return InL(x, y); }},
        {"frame the L with a 2 x 1 pen",
         [](RgnHandle l) {
             PenSize(2, 1);
             FrameRgn(l);
         },
         [](int x, int y) {
             // Inside the L but not inside the L eroded by 2 across and 1 down.
             auto erodedIn = [](int px, int py) {
                 for (int dx = -2; dx <= 2; ++dx)
                     for (int dy = -1; dy <= 1; ++dy)
                         if (!InL(px + dx, py + dy)) return false;
                 return true;
             };
             return InL(x, y) && !erodedIn(x, y);
         }},
    };
    for (const DrawCase &c : cases) {
        SCOPED_TRACE(c.name);
        World w(32, 20, 20);
        EraseRect(&w.get()->portRect);
        c.draw(l);
        const std::vector<std::string> art = qdtest::Art(w.get());
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) ASSERT_EQ(art[size_t(y)][size_t(x)] == '#', c.want(x, y)) << x << "," << y;
    }

    // CopyBits through the L as its mask region, and through a clip L
    // offset by one pixel: only pixels in both change.
    World src(32, 20, 20);
    const Rect all{0, 0, 20, 20};
    PaintRect(&all);
    World dst(32, 20, 20);
    EraseRect(&all);
    RgnHandle clip = NewRgn();
    CopyRgn(l, clip);
    OffsetRgn(clip, 1, 1);
    SetClip(clip);
    CopyBits(&src.get()->portBits, &dst.get()->portBits, &all, &all, srcCopy, l);
    const std::vector<std::string> art = qdtest::Art(dst.get());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(art[size_t(y)][size_t(x)] == '#', InL(x, y) && InL(x - 1, y - 1)) << x << "," << y;
    DisposeRgn(clip);
    DisposeRgn(l);
}

// One source pixel over one destination pixel in each mode, against the
// formulas worked by hand.
TEST(TransferModes, ArithmeticModesCombineSourceAndDestination)
{
    const RGBColor srcC{0x8080, 0x4040, 0xF0F0}, dstC{0x6060, 0xD0D0, 0x2020};   // 128,64,240 over 96,208,32
    const RGBColor op{0x4000, 0xC000, 0x2000};   // 25 %, 75 %, 12.5 %; pins 64, 192, 32
    struct ModeCase {
        int16_t mode;
        uint8_t r, g, b;
    };
    const ModeCase cases[] = {
        // blend: (s * w + d * (65535 - w)) / 65535, rounded
        {blend, uint8_t((128 * 0x4000 + 96 * (65535 - 0x4000) + 32767) / 65535),
         uint8_t((64 * 0xC000 + 208 * (65535 - 0xC000) + 32767) / 65535),
         uint8_t((240 * 0x2000 + 32 * (65535 - 0x2000) + 32767) / 65535)},
        {addPin, 64, 192, 32},           // s + d pinned at most to the op colour
        {addOver, 224, 16, 16},          // (s + d) mod 256
        {subPin, 64, 192, 32},           // d - s pinned at least to the op colour
        {subOver, 224, 144, 48},         // (d - s) mod 256
        {addMax, 128, 208, 240},
        {adMin, 96, 64, 32},
        {srcCopy, 128, 64, 240},
    };
    World src(32, 1, 1);
    SetCPixel(0, 0, &srcC);
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.mode);
        World dst(32, 1, 1);
        SetCPixel(0, 0, &dstC);
        OpColor(&op);
        const Rect r{0, 0, 1, 1};
        CopyBits(&src.get()->portBits, &dst.get()->portBits, &r, &r, c.mode, nullptr);
        const RGBColor got = qdtest::PixelAt(0, 0);
        EXPECT_EQ(got.red >> 8, c.r);
        EXPECT_EQ(got.green >> 8, c.g);
        EXPECT_EQ(got.blue >> 8, c.b);
    }
}

// The pen draws in the arithmetic modes too; hilite swaps the background
// and the hilite colour under the pattern's foreground.
TEST(TransferModes, PenModesAndHilite)
{
    World w(32, 4, 1);
    const RGBColor grey{0x4040, 0x4040, 0x4040}, hi{0xFFFF, 0xFFFF, 0};
    HiliteColor(&hi);
    EraseRect(&w.get()->portRect);
    SetCPixel(1, 0, &grey);
    SetCPixel(2, 0, &hi);
    // hilite: white becomes the hilite colour, the hilite colour white,
    // other colours stay.
    PenMode(hilite);
    PaintRect(&w.get()->portRect);
    EXPECT_EQ(qdtest::PixelAt(0, 0).blue, 0);
    EXPECT_EQ(qdtest::PixelAt(0, 0).red, 0xFFFF);
    EXPECT_EQ(qdtest::PixelAt(1, 0).red, 0x4040);
    EXPECT_EQ(qdtest::PixelAt(2, 0).blue, 0xFFFF);
    // addMax with a red pen over the grey: the larger component wins.
    const RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    PenMode(addMax);
    PaintRect(&w.get()->portRect);
    EXPECT_EQ(qdtest::PixelAt(1, 0).red, 0xFFFF);
    EXPECT_EQ(qdtest::PixelAt(1, 0).green, 0x4040);
}

}  // namespace
