// CopyBits between maps of 1, 8 and 32 bits: colour lookup, 1-bit
// colouring, exact block averages, enlargement, clipping and overlap.
#include <gtest/gtest.h>

#include "QuickDrawTestSupport.h"
#include "ridedu/memory/Memory.h"

using qdtest::World;

namespace {

// Writes xRGB pixel (x, y) of a 32-bit world directly.
void Put32(GWorldPtr g, int x, int y, uint8_t r, uint8_t gr, uint8_t b)
{
    PixMapHandle pm = GetGWorldPixMap(g);
    uint8_t *p = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + 4 * x;
    p[0] = 0;
    p[1] = r;
    p[2] = gr;
    p[3] = b;
}

std::array<uint8_t, 3> Get32(GWorldPtr g, int x, int y)
{
    PixMapHandle pm = GetGWorldPixMap(g);
    const uint8_t *p = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + 4 * x;
    return {p[1], p[2], p[3]};
}

GWorldPtr MakeWorld(int16_t depth, int16_t w, int16_t h, CTabHandle table = nullptr)
{
    GWorldPtr g = nullptr;
    const Rect r{0, 0, h, w};
    EXPECT_EQ(NewGWorld(&g, depth, &r, table, nullptr, 0), noErr);
    return g;
}

// 1-bit sources take the destination port's fore and back colours.
TEST(QuickDrawCopyBits, OneBitSourceIsColouredWithForeAndBack)
{
    World dst(32, 4, 2);
    GWorldPtr src = MakeWorld(1, 4, 2);
    SetGWorld(src, nullptr);
    MoveTo(1, 0);
    LineTo(2, 1);
    SetGWorld(dst.get(), nullptr);
    RGBForeColor(&qdtest::kRed);
    RGBBackColor(&qdtest::kBlue);
    const Rect r{0, 0, 2, 4};
    CopyBits(&src->portBits, &dst.get()->portBits, &r, &r, srcCopy, nullptr);
    const char *expect[] = {"BRBB", "BBRB"};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const auto p = Get32(dst.get(), x, y);
            if (expect[y][x] == 'R') EXPECT_EQ(p, (std::array<uint8_t, 3>{255, 0, 0})) << x << "," << y;
            else EXPECT_EQ(p, (std::array<uint8_t, 3>{0, 0, 255})) << x << "," << y;
        }
    DisposeGWorld(src);
}

// An 8-bit pixel map built by hand with its own colour table; the table is
// read at each call, so an edited entry shows at once.
TEST(QuickDrawCopyBits, IndexedMapThroughItsTable)
{
    CTabHandle table = reinterpret_cast<CTabHandle>(NewHandle(ColorTableBytes(4)));
    ASSERT_NE(table, nullptr);
    (**table).ctSeed = GetCTSeed();
    (**table).ctFlags = 0;
    (**table).ctSize = 3;
    const RGBColor colours[4] = {{0, 0, 0}, {0x1234, 0x5678, 0x9ABC}, {0xFFFF, 0x8000, 0}, {0xFFFF, 0xFFFF, 0xFFFF}};
    for (int i = 0; i < 4; ++i) (**table).ctTable[i] = {int16_t(i), colours[i]};
    uint8_t pixels[2 * 4] = {0, 1, 2, 3, 3, 2, 1, 0};
    PixMap pm{};
    pm.baseAddr = reinterpret_cast<Ptr>(pixels);
    pm.rowBytes = int16_t(kPixMapFlag | 4);
    pm.bounds = {10, 20, 12, 24};  // its own coordinates
    pm.pixelSize = 8;
    pm.cmpCount = 1;
    pm.cmpSize = 8;
    pm.pmTable = table;

    World dst(32, 4, 2);
    const Rect sr{10, 20, 12, 24}, dr{0, 0, 2, 4};
    CopyBits(reinterpret_cast<const BitMap *>(&pm), &dst.get()->portBits, &sr, &dr, srcCopy, nullptr);
    EXPECT_EQ(Get32(dst.get(), 1, 0), (std::array<uint8_t, 3>{0x12, 0x56, 0x9A}));
    EXPECT_EQ(Get32(dst.get(), 2, 0), (std::array<uint8_t, 3>{0xFF, 0x80, 0x00}));
    EXPECT_EQ(Get32(dst.get(), 0, 1), (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Get32(dst.get(), 3, 1), (std::array<uint8_t, 3>{0, 0, 0}));
    (**table).ctTable[1].rgb = {0x0100, 0x0200, 0x0300};
    CTabChanged(table);
    CopyBits(reinterpret_cast<const BitMap *>(&pm), &dst.get()->portBits, &sr, &dr, srcCopy, nullptr);
    EXPECT_EQ(Get32(dst.get(), 1, 0), (std::array<uint8_t, 3>{1, 2, 3}));

    // And back: 32-bit colours to that 8-bit map pick the nearest entry.
    Put32(dst.get(), 0, 0, 250, 130, 5);   // nearest: entry 2
    Put32(dst.get(), 1, 0, 0, 0, 1);       // nearest: entry 0
    const Rect one{0, 0, 1, 2}, back{10, 20, 11, 22};
    CopyBits(&dst.get()->portBits, reinterpret_cast<const BitMap *>(&pm), &one, &back, srcCopy, nullptr);
    EXPECT_EQ(pixels[0], 2);
    EXPECT_EQ(pixels[1], 0);
    DisposeHandle(reinterpret_cast<Handle>(table));
}

// 4:1 reduction: each destination pixel is the rounded mean of its 4x4
// block, per component.
TEST(QuickDrawCopyBits, WholeFactorReductionAveragesExactly)
{
    GWorldPtr src = MakeWorld(32, 8, 8);
    World dst(32, 2, 2);
    uint32_t sums[2][2][3] = {};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t r = uint8_t((x * 37 + y * 11) % 256), g = uint8_t((x * y * 13 + 7) % 256),
                          b = uint8_t(x == 0 && y == 0 ? 8 : 0);  // block (0,0) blue sums to 8: 0.5 rounds up
            Put32(src, x, y, r, g, b);
            sums[y / 4][x / 4][0] += r;
            sums[y / 4][x / 4][1] += g;
            sums[y / 4][x / 4][2] += b;
        }
    const Rect sr{0, 0, 8, 8}, dr{0, 0, 2, 2};
    CopyBits(&src->portBits, &dst.get()->portBits, &sr, &dr, srcCopy, nullptr);
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx) {
            const std::array<uint8_t, 3> want{uint8_t((sums[by][bx][0] + 8) / 16), uint8_t((sums[by][bx][1] + 8) / 16),
                                              uint8_t((sums[by][bx][2] + 8) / 16)};
            EXPECT_EQ(Get32(dst.get(), bx, by), want) << bx << "," << by;
        }
    EXPECT_EQ(Get32(dst.get(), 0, 0)[2], 1);
    DisposeGWorld(src);
}

// Enlarging repeats pixels; other scales take the pixel under the centre.
TEST(QuickDrawCopyBits, EnlargementAndOtherScales)
{
    GWorldPtr src = MakeWorld(32, 3, 1);
    for (int x = 0; x < 3; ++x) Put32(src, x, 0, uint8_t(10 * (x + 1)), 0, 0);
    World dst(32, 9, 2);
    const Rect sr{0, 0, 1, 3}, by3{0, 0, 2, 9}, to5{0, 0, 1, 5};
    CopyBits(&src->portBits, &dst.get()->portBits, &sr, &by3, srcCopy, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(Get32(dst.get(), x, y)[0], 10 * (x / 3 + 1)) << x;
    CopyBits(&src->portBits, &dst.get()->portBits, &sr, &to5, srcCopy, nullptr);
    const int expect[5] = {10, 10, 20, 30, 30};  // centres 0.3, 0.9, 1.5, 2.1, 2.7
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Get32(dst.get(), x, 0)[0], expect[x]) << x;
    DisposeGWorld(src);
}

// Clipped by the current port's clip when the destination is its bits,
// and by the mask region's box; pixels whose source lies outside the
// source map stay as they were.
TEST(QuickDrawCopyBits, Clipping)
{
    World dst(32, 8, 8);
    GWorldPtr src = MakeWorld(32, 8, 8);
    SetGWorld(src, nullptr);
    const Rect all{0, 0, 8, 8};
    PaintRect(&all);
    SetGWorld(dst.get(), nullptr);
    const Rect clip{2, 2, 4, 4};
    ClipRect(&clip);
    CopyBits(&src->portBits, &dst.get()->portBits, &all, &all, srcCopy, nullptr);
    EXPECT_EQ(qdtest::Joined(qdtest::Art(dst.get())),
              "........\n........\n..##....\n..##....\n........\n........\n........\n........\n");
    ClipRect(&all);
    RgnHandle mask = NewRgn();
    SetRectRgn(mask, 6, 0, 8, 1);
    CopyBits(&src->portBits, &dst.get()->portBits, &all, &all, srcCopy, mask);
    EXPECT_EQ(qdtest::Art(dst.get())[0], "......##");
    DisposeRgn(mask);
    // A source rectangle reaching past the source map's edge.
    const Rect wide{0, 4, 8, 12}, target{0, 0, 8, 8};
    EraseRect(&all);
    CopyBits(&src->portBits, &dst.get()->portBits, &wide, &target, srcCopy, nullptr);
    EXPECT_EQ(qdtest::Art(dst.get())[5], "####....");
    // A destination that is not the current port's bits ignores the port's clip.
    SetGWorld(src, nullptr);
    ClipRect(&clip);
    SetGWorld(dst.get(), nullptr);
    CopyBits(&dst.get()->portBits, &src->portBits, &all, &all, srcCopy, nullptr);
    SetGWorld(src, nullptr);
    EXPECT_EQ(qdtest::Art(src)[5], "####....");
    DisposeGWorld(src);
}

// Copying within one map reads the pixels as they were before the copy.
TEST(QuickDrawCopyBits, OverlappingCopyWithinOneMap)
{
    for (int16_t depth : {int16_t(1), int16_t(32)}) {
        World w(depth, 8, 1);
        MoveTo(0, 0);
        LineTo(0, 0);
        MoveTo(2, 0);
        LineTo(2, 0);
        const Rect src{0, 0, 1, 6}, dst{0, 1, 1, 7};
        CopyBits(&w.get()->portBits, &w.get()->portBits, &src, &dst, srcCopy, nullptr);
        EXPECT_EQ(qdtest::Art(w.get())[0], "##.#....") << depth;
        ScrollRect(&w.get()->portRect, -2, 0, nullptr);
        EXPECT_EQ(qdtest::Art(w.get())[0], ".#......") << depth;
    }
}

TEST(QuickDrawCopyBits, XorModesAndDeepToOneBit)
{
    World dst(8, 4, 1);
    GWorldPtr src = MakeWorld(1, 4, 1);
    SetGWorld(src, nullptr);
    MoveTo(1, 0);
    LineTo(2, 0);
    SetGWorld(dst.get(), nullptr);
    const Rect r{0, 0, 1, 4};
    FillRect(&r, &qd.gray);
    const std::string before = qdtest::Art(dst.get())[0];
    CopyBits(&src->portBits, &dst.get()->portBits, &r, &r, srcXor, nullptr);
    EXPECT_NE(qdtest::Art(dst.get())[0], before);
    CopyBits(&src->portBits, &dst.get()->portBits, &r, &r, srcXor, nullptr);
    EXPECT_EQ(qdtest::Art(dst.get())[0], before);
    EraseRect(&r);
    CopyBits(&src->portBits, &dst.get()->portBits, &r, &r, srcOr, nullptr);
    EXPECT_EQ(qdtest::Art(dst.get())[0], ".##.");
    CopyBits(&src->portBits, &dst.get()->portBits, &r, &r, notSrcCopy, nullptr);
    EXPECT_EQ(qdtest::Art(dst.get())[0], "#..#");

    // 32 bits to 1 bit: white stays white, any other colour is black.
    GWorldPtr deep = MakeWorld(32, 4, 1);
    Put32(deep, 0, 0, 255, 255, 255);
    Put32(deep, 1, 0, 255, 255, 254);
    Put32(deep, 2, 0, 10, 200, 30);
    Put32(deep, 3, 0, 255, 255, 255);
    CopyBits(&deep->portBits, &src->portBits, &r, &r, srcCopy, nullptr);
    SetGWorld(src, nullptr);
    EXPECT_EQ(qdtest::Art(src)[0], ".##.");
    DisposeGWorld(deep);
    DisposeGWorld(src);
}

}  // namespace
