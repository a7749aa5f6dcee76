// Cursors, icons and colour patterns, including the objects made from the
// byte layouts of 'CURS', 'cicn' and 'ppat' resources.
#include <gtest/gtest.h>

#include "QuickDrawTestSupport.h"
#include "ridedu/memory/Memory.h"

using qdtest::World;

namespace {

// Big-endian bytes, as resources hold them.
struct Bytes {
    // Collects the encoded bytes in order.
    std::vector<uint8_t> b;
    void U8(int v) { b.push_back(uint8_t(v)); }
    // Writes the high byte first. The uint8_t cast in U8 keeps only the low 8 bits, so U16(0x8001)
    // appends 0x80 and then 0x01.
    void U16(int v)
    {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v)
    {
        U16(int(v >> 16));
        U16(int(v & 0xFFFF));
    }
    void RectAt(int t, int l, int bt, int r)
    {
        U16(t);
        U16(l);
        U16(bt);
        U16(r);
    }
    // A 50-byte pixel map header.
    void PixMapHeader(int rowBytes, int h, int w, int depth, uint32_t tableOffset)
    {
        // Fields in order: base address, rowBytes with 0x8000 marking a pixel map, bounds,
        // version, pack type and size, 72 dpi resolutions as 16.16 fixed values, pixel type,
        // depth, one component of depth bits, plane bytes, the colour table's offset, and a
        // reserved word.
        U32(0);
        U16(0x8000 | rowBytes);
        RectAt(0, 0, h, w);
        U16(0);
        U16(0);
        U32(0);
        U32(72 << 16);
        U32(72 << 16);
        U16(0);
        U16(depth);
        U16(1);
        U16(depth);
        U32(0);
        U32(tableOffset);
        U32(0);
    }
    void Table(std::initializer_list<RGBColor> colours)
    {
        // The table starts with seed 0 and flags 0, then the entry count minus one, then each
        // entry as its index followed by red, green and blue.
        U32(0);
        U16(0);
        U16(int(colours.size()) - 1);
        int i = 0;
        for (const RGBColor &c : colours) {
            U16(i++);
            U16(c.red);
            U16(c.green);
            U16(c.blue);
        }
    }
};

TEST(QuickDrawCursors, StateAndBytes)
{
    InitGraf(&qd.thePort);
    InitCursor();
    EXPECT_EQ(0, std::memcmp(&ridedu::qd::CurrentCursor(), &qd.arrow, sizeof(Cursor)));
    EXPECT_EQ(ridedu::qd::CursorLevel(), 0);
    Bytes curs;
    // 68 bytes in all: 16 data words, 16 mask words, then the hot spot as v and h. The last mask
    // word is 0xFFFF - 15 = 0xFFF0, and a buffer one byte short is refused.
    for (int i = 0; i < 16; ++i) curs.U16(0x8001 + i);
    for (int i = 0; i < 16; ++i) curs.U16(0xFFFF - i);
    curs.U16(7);
    curs.U16(9);
    Cursor c;
    ASSERT_TRUE(ridedu::qd::CursorFromBytes(curs.b.data(), curs.b.size(), &c));
    EXPECT_EQ(uint16_t(c.data[0]), 0x8001);
    EXPECT_EQ(uint16_t(c.mask[15]), 0xFFF0);
    EXPECT_EQ(c.hotSpot.v, 7);
    EXPECT_EQ(c.hotSpot.h, 9);
    EXPECT_FALSE(ridedu::qd::CursorFromBytes(curs.b.data(), 67, &c));
    const uint32_t changes = ridedu::qd::CursorChangeCount();
    SetCursor(&c);
    EXPECT_EQ(ridedu::qd::CurrentCursor().hotSpot.h, 9);
    EXPECT_GT(ridedu::qd::CursorChangeCount(), changes);
    // Each HideCursor lowers the level by one. ShowCursor raises it, but never above 0.
    HideCursor();
    HideCursor();
    EXPECT_EQ(ridedu::qd::CursorLevel(), -2);
    ShowCursor();
    EXPECT_EQ(ridedu::qd::CursorLevel(), -1);
    ShowCursor();
    ShowCursor();  // never above 0
    EXPECT_EQ(ridedu::qd::CursorLevel(), 0);
    ObscureCursor();
    EXPECT_TRUE(ridedu::qd::CursorObscured());
    ridedu::qd::RevealCursor();
    EXPECT_FALSE(ridedu::qd::CursorObscured());
    InitCursor();
}

// A 32 x 32 icon with its left half set, drawn into 16 x 16.
TEST(QuickDrawIcons, PlotIconScales)
{
    World w(32, 20, 16);
    Handle icon = NewHandleClear(128);
    // Each 4-byte row sets its first two bytes, which covers columns 0 to 15 of 32. Drawn into the
    // 16-wide rectangle starting at x = 2, they land on pixels 2 through 9. Pixel 10, inside the
    // rectangle, stays white, and so does pixel 1 outside it.
    for (int row = 0; row < 32; ++row) (*icon)[row * 4] = char(0xFF), (*icon)[row * 4 + 1] = char(0xFF);
    RGBForeColor(&qdtest::kRed);
    const Rect r{0, 2, 16, 18};
    PlotIcon(&r, icon);
    EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(2, 0), qdtest::kRed));
    EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(9, 15), qdtest::kRed));
    EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(10, 0), qdtest::kWhite));
    EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(1, 0), qdtest::kWhite));
    DisposeHandle(icon);
}

// A 4 x 4 colour icon of two colours with a mask that leaves out its
// last column.
std::vector<uint8_t> SmallCicn()
{
    Bytes c;
    // Layout: an 8-bit pixel map header, the mask and 1-bit image bitmap headers (each a base
    // address, rowBytes 2 and bounds), the data handle slot, the mask rows, the image rows, the
    // colour table, and finally one byte per pixel.
    c.PixMapHeader(4, 4, 4, 8, 0);
    c.U32(0);
    c.U16(2);
    c.RectAt(0, 0, 4, 4);  // mask
    c.U32(0);
    c.U16(2);
    c.RectAt(0, 0, 4, 4);  // 1-bit image
    c.U32(0);              // icon data handle slot
    for (int i = 0; i < 4; ++i) c.U16(0xE000);  // mask: first three columns
    for (int i = 0; i < 4; ++i) c.U16(0xA000);  // image: columns 0 and 2
    c.Table({{0xFFFF, 0, 0}, {0, 0, 0xFFFF}});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) c.U8(x % 2);  // red, blue, red, blue
    return c.b;
}

TEST(QuickDrawIcons, ColourIconFromBytes)
{
    const std::vector<uint8_t> bytes = SmallCicn();
    CIconHandle icon = ridedu::qd::CIconFromBytes(bytes.data(), bytes.size());
    ASSERT_NE(icon, nullptr);
    const Rect r{0, 0, 4, 4};
    {
        World w(32, 4, 4);
        // A 32-bit world draws the colour pixels. In the 1-bit world below, the 1-bit image is
        // drawn, so column 3 shows as white in both because the mask leaves it out.
        PlotCIcon(&r, icon);
        EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(0, 0), qdtest::kRed));
        EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(1, 2), qdtest::kBlue));
        EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(2, 3), qdtest::kRed));
        EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(3, 0), qdtest::kWhite));  // masked out
    }
    {
        World w(1, 4, 4);
        PlotCIcon(&r, icon);
        EXPECT_EQ(qdtest::Art(w.get())[1], "#.#.");
    }
    EXPECT_EQ((**icon).iconPMap.baseAddr, nullptr);
    DisposeCIcon(icon);
    // Every truncation is refused.
    for (size_t n = 0; n < bytes.size(); ++n) EXPECT_EQ(ridedu::qd::CIconFromBytes(bytes.data(), n), nullptr) << n;
}

std::vector<uint8_t> TwoColourPpat()
{
    // The 28-byte header holds the type, the pixel map's offset (28), the pixel data's offset (28
    // + 50), two unused fields, and then the 8-byte 1-bit pattern. The table's offset, 28 + 50 +
    // 16, skips 8 rows of 2 bytes of 2-bit pixels.
    Bytes p;
    p.U16(1);       // full colour
    p.U32(28);      // pixel map
    p.U32(28 + 50); // pixel data
    p.U32(0);
    p.U16(0);
    p.U32(0);
    for (int i = 0; i < 8; ++i) p.U8(0xAA);
    p.PixMapHeader(2, 8, 8, 2, 28 + 50 + 16);
    for (int y = 0; y < 8; ++y) p.U16(y % 2 ? 0x5555 : 0x0000);  // 2 bits: pixel 1 on odd rows
    p.Table({{0, 0xFFFF, 0}, {0xFFFF, 0, 0xFFFF}});
    return p.b;
}

TEST(QuickDrawPatterns, ColourPatternsFromBytesAndInCode)
{
    World w(32, 8, 4);
    const std::vector<uint8_t> bytes = TwoColourPpat();
    PixPatHandle pp = ridedu::qd::PixPatFromBytes(bytes.data(), bytes.size());
    ASSERT_NE(pp, nullptr);
    const Rect r{0, 0, 4, 8};
    FillCRect(&r, pp);
    // 0x5555 makes every 2-bit pixel 01, so odd rows take entry 1 (magenta) and even rows take
    // entry 0 (green).
    EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(3, 0), RGBColor{0, 0xFFFF, 0}));
    EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(3, 1), RGBColor{0xFFFF, 0, 0xFFFF}));
    DisposePixPat(pp);
    for (size_t n = 0; n < bytes.size(); ++n) EXPECT_EQ(ridedu::qd::PixPatFromBytes(bytes.data(), n), nullptr) << n;

    // One exact colour, as pen pattern and as fill.
    PixPatHandle rgb = NewPixPat();
    ASSERT_NE(rgb, nullptr);
    const RGBColor odd{0x1200, 0x3400, 0x5600};
    MakeRGBPat(rgb, &odd);
    FillCOval(&r, rgb);
    // 0x1200 is expected back as 0x1212, the high byte repeated, which is what the 32-bit world's
    // 8-bit components give.
    EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(4, 2), RGBColor{0x1212, 0x3434, 0x5656}));
    PenPixPat(rgb);
    MoveTo(0, 0);
    LineTo(0, 3);
    EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(0, 3), RGBColor{0x1212, 0x3434, 0x5656}));
    PenNormal();
    // Background colour pattern for erasing.
    BackPixPat(rgb);
    // With BackPixPat set, erasing fills with the pattern's colour. BackPat then brings back plain
    // white for later erasing.
    EraseRect(&r);
    EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(7, 0), RGBColor{0x1212, 0x3434, 0x5656}));
    BackPat(&qd.white);
    DisposePixPat(rgb);
}

}  // namespace
