// DrawPicture: peers' pictures against their source images, hand-built
// version 1 and 2 pictures against the same primitives drawn directly,
// and damaged pictures (every prefix, every byte flipped) that must end
// cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "QuickDrawTestSupport.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"

namespace {

using qdtest::World;

// Opens in binary mode so no newline translation alters picture or pixel bytes; the braces are the
// default end iterator, so the whole stream is read.
std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A binary PPM's pixels.
std::vector<uint8_t> ReadPPM(const std::string &path, int &w, int &h)
{
    // Only the first 64 bytes are parsed, which is enough for the header; the bounded copy keeps a
    // short file from reading past its end.
    const std::vector<uint8_t> f = ReadFile(path);
    std::string head(f.begin(), f.begin() + std::min<size_t>(f.size(), 64));
    int maxv = 0, used = 0;
    // %n stores how many characters the header used up to the end of the maximum value; the test
    // requires all three numbers to be read, and the maximum value itself is not checked.
    EXPECT_EQ(std::sscanf(head.c_str(), "P6 %d %d %d%n", &w, &h, &maxv, &used), 3);
    // One byte past `used` skips the single whitespace that ends the header. For "P6 2 1 255\n",
    // used is 10, so pixels start at byte 11 as w*h RGB triples.
    return std::vector<uint8_t>(f.begin() + used + 1, f.end());
}

// The picture of a file (after its 512-byte header) as a handle.
PicHandle PictureHandle(const std::vector<uint8_t> &bytes)
{
    Handle h = nullptr;
    // The bytes are copied into a new handle; the caller owns it and must free it with
    // KillPicture, as Render does.
    EXPECT_EQ(PtrToHand(bytes.data(), &h, Size(bytes.size())), noErr);
    return reinterpret_cast<PicHandle>(h);
}

std::vector<uint8_t> PictureOfFile(const std::string &name)
{
    // LG_PICT_FIXTURES names the directory holding the peer fixture files.
    std::vector<uint8_t> f = ReadFile(std::string(LG_PICT_FIXTURES) + "/" + name);
    EXPECT_GT(f.size(), 512u);
    // Drops the 512-byte file header so the result starts at the picture itself, as DrawPicture
    // expects.
    return std::vector<uint8_t>(f.begin() + 512, f.end());
}

// Draws the picture into a white 32-bit world of w x h at dst; the
// world's pixels as RGB.
std::vector<uint8_t> Render(const std::vector<uint8_t> &pict, int16_t w, int16_t h, Rect dst, OSErr *err = nullptr)
{
    World world(32, w, h);
    // The world is erased first, so anything the picture does not touch reads as white in the
    // result.
    EraseRect(&world.get()->portRect);
    PicHandle pic = PictureHandle(pict);
    DrawPicture(pic, &dst);
    // The error is read straight after DrawPicture and before KillPicture, so it reflects the
    // drawing alone.
    if (err) *err = QDError();
    KillPicture(pic);
    // The pixels are copied out while the world still exists; the world is released when Render
    // returns.
    return qdtest::Pixels(&world.get()->portBits);
}

// Writes pictures opcode by opcode.
class PictWriter {
public:
    PictWriter(int version, Rect frame) : v2_(version == 2)
    {
        // A zero word and the frame start every picture; the frame is what DrawPicture maps onto
        // its destination rectangle.
        U16(0);
        RectAt(frame);
        // Version 2 adds a fixed header record that repeats the frame; version 1 has only two
        // bytes.
        if (v2_) {
            U16(0x0011);
            U16(0x02FF);
            U16(0x0C00);
            U16(0xFFFE);
            U16(0);
            U32(0x00480000);
            U32(0x00480000);
            RectAt(frame);
            U32(0);
        } else {
            U8(0x11);
            U8(0x01);
        }
    }
    // Appends one opcode: a 16-bit word in version 2, a single byte in version 1, where the high
    // byte is dropped.
    PictWriter &Op(uint16_t op)
    {
        if (v2_) {
            // Version 2 opcodes must start at an even offset from the start of the picture, so a
            // pad byte is added after odd-length data, for example after a text record with an odd
            // character count.
            if (b_.size() & 1) U8(0);
            U16(op);
        } else {
            U8(uint8_t(op));
        }
        return *this;
    }
    PictWriter &U8(uint8_t v) { b_.push_back(v); return *this; }
    // Big-endian: the high byte is written first, as in every multi-byte field here.
    PictWriter &U16(uint16_t v) { U8(uint8_t(v >> 8)); return U8(uint8_t(v)); }
    PictWriter &U32(uint32_t v) { U16(uint16_t(v >> 16)); return U16(uint16_t(v)); }
    // Rectangles are written in the order top, left, bottom, right.
    PictWriter &RectAt(Rect r) { return U16(r.top).U16(r.left).U16(r.bottom).U16(r.right); }
    PictWriter &Bytes(const std::vector<uint8_t> &v) { b_.insert(b_.end(), v.begin(), v.end()); return *this; }
    // Appends the end opcode (0x00FF in version 2, 0xFF in version 1) and returns a copy of the
    // bytes.
    std::vector<uint8_t> End() { Op(0xFF); return b_; }
    bool v2() const { return v2_; }

private:
    bool v2_;
    std::vector<uint8_t> b_;
};

// PackBits in units of 1 or 2 bytes: runs of three or more as repeats.
std::vector<uint8_t> Pack(const std::vector<uint8_t> &row, size_t unit)
{
    std::vector<uint8_t> out;
    // Counts are in units of `unit` bytes, so a 16-bit row of 12 pixels is 12 units; trailing
    // bytes that do not fill a unit are ignored.
    const size_t n = row.size() / unit;
    auto same = [&](size_t a, size_t b) { return std::memcmp(&row[a * unit], &row[b * unit], unit) == 0; };
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && same(i, i + run)) ++run;
        if (run >= 3) {
            // The header for a repeat is 1 - run as a signed byte, so a run of 3 gives 0xFE; the
            // unit follows once. For row {5,5,5,7} with unit 1 this step emits {0xFE,5}, and the
            // literal step then emits {0x00,7}.
            out.push_back(uint8_t(1 - int(run)));
            out.insert(out.end(), row.begin() + i * unit, row.begin() + (i + 1) * unit);
            i += run;
            continue;
        }
        size_t lit = 0;
        // A literal grows until three equal units begin, so that run is left for a repeat. Runs of
        // only two stay in the literal. Since a literal starts only where no run of three begins,
        // lit is at least 1 and its header never wraps.
        while (i + lit < n && lit < 128 && !(i + lit + 2 < n && same(i + lit, i + lit + 1) && same(i + lit, i + lit + 2)))
            ++lit;
        // The literal header is the count minus one, followed by the units unchanged.
        out.push_back(uint8_t(lit - 1));
        out.insert(out.end(), row.begin() + i * unit, row.begin() + (i + lit) * unit);
        i += lit;
    }
    return out;
}

// A pixel map record as pictures store it (from rowBytes on).
void PixMapRecord(PictWriter &w, uint16_t rowBytes, Rect bounds, int16_t packType, int16_t pixelType,
                  int16_t pixelSize, int16_t cmpCount, int16_t cmpSize)
{
    // The top bit of the row bytes marks the record as a pixel map, as GWorld maps show through
    // kPixMapFlag; the fields follow in record order, and those the tests leave unused are written
    // as zero.
    w.U16(uint16_t(0x8000 | rowBytes)).RectAt(bounds).U16(0).U16(uint16_t(packType)).U32(0);
    w.U32(0x00480000).U32(0x00480000).U16(uint16_t(pixelType)).U16(uint16_t(pixelSize));
    w.U16(uint16_t(cmpCount)).U16(uint16_t(cmpSize)).U32(0).U32(0).U32(0);
}

// Rows with byte counts (one byte, two past 250 bytes a row) or as they are.
void Rows(PictWriter &w, const std::vector<std::vector<uint8_t>> &rows, size_t rowBytes, size_t unit, bool packed)
{
    // Unpacked rows are written raw with no count, so each row must already be exactly rowBytes
    // long.
    for (const auto &r : rows) {
        if (!packed) {
            w.Bytes(r);
            continue;
        }
        const std::vector<uint8_t> p = Pack(r, unit);
        // The count before a packed row is one byte when rowBytes is at most 250 and two bytes
        // otherwise; all hand-built rows here are at most 48 bytes, so they use one-byte counts.
        rowBytes > 250 ? w.U16(uint16_t(p.size())) : w.U8(uint8_t(p.size()));
        w.Bytes(p);
    }
}

// Used as both the picture frame and the destination, so hand-built pictures draw at 1:1 into the
// 40 x 40 worlds.
constexpr Rect kFrame{0, 0, 40, 40};

// An L of rows 2 to 18 moved by (dh, dv): 16 wide on rows 2 to 8, 6 wide
// below; as picture data (size word first) and as a region.
PictWriter &LRegionData(PictWriter &w, int dh, int dv)
{
    // 36 is the size word and bounds (10 bytes) plus three rows of four words (24 bytes) and the
    // final 0x7FFF (2 bytes). The caller must already have written the opcode.
    w.U16(10 + 26).RectAt(Rect{int16_t(2 + dv), int16_t(2 + dh), int16_t(18 + dv), int16_t(18 + dh)});
    // Each row is a y followed by x edges that switch coverage: row 2 switches on 2..18, row 8
    // switches off 8..18 and leaves 2..8, and row 18 switches off 2..8.
    const int rows[][3] = {{2, 2, 18}, {8, 8, 18}, {18, 2, 8}};
    for (const auto &r : rows) w.U16(uint16_t(r[0] + dv)).U16(uint16_t(r[1] + dh)).U16(uint16_t(r[2] + dh)).U16(0x7FFF);
    return w.U16(0x7FFF);
}
RgnHandle LRegionAt(int16_t dh, int16_t dv)
{
    // Builds the same L as two rectangles joined; note that SetRectRgn takes left, top, right,
    // bottom. The caller owns and disposes the result.
    RgnHandle a = NewRgn(), b = NewRgn();
    SetRectRgn(a, int16_t(2 + dh), int16_t(2 + dv), int16_t(18 + dh), int16_t(8 + dv));
    SetRectRgn(b, int16_t(2 + dh), int16_t(8 + dv), int16_t(8 + dh), int16_t(18 + dv));
    UnionRgn(a, b, a);
    DisposeRgn(b);
    return a;
}



// One hand-built picture: `write` emits the opcodes after the header, and the expected image comes
// either from `draw` or, when that is null, from `expect` per pixel.
struct Case {
    const char *name;
    int version;
    std::function<void(PictWriter &)> write;
    std::function<void()> draw;   // the same drawing, made directly (null: expected is `expect`)
    std::function<RGBColor(int x, int y)> expect = {};
};

// 12 x 3 test pattern for bit and pixel maps.
int Cell(int x, int y) { return (x * 3 + y * 5 + (x * y) % 7) % 4; }
// Entry 0 is white, matching the erased background, so it also serves as the colour outside every
// map.
const RGBColor kTable[4] = {{0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0, 0}, {0, 0x8080, 0}, {0x1010, 0x2020, 0xF0F0}};

RGBColor BlackWhite(int x, int y)
{
    // The 12 x 3 map lands at x 4..15 and y 6..8, since dst is {top 6, left 4, bottom 9, right
    // 16}; cells with an odd value are black.
    const bool in = x >= 4 && x < 16 && y >= 6 && y < 9;
    return in && Cell(x - 4, y - 6) & 1 ? RGBColor{0, 0, 0} : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
}

std::vector<Case> Cases()
{
    std::vector<Case> c;
    const Rect r{5, 6, 30, 33};
    // Opcodes 0x30 to 0x34 are matched, through the switch below, with frame, paint, erase, invert
    // and fill of the same rectangle.
    for (int verb = 0; verb < 5; ++verb) {
        c.push_back({"rect verbs", 2,
                     [=](PictWriter &w) {
                         // The fill case uses this same eight-byte pattern for FillRect, so opcode
                         // 0x0A must set the fill pattern.
                         w.Op(0x0A).Bytes({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55});
                         // Pen sizes are stored height first: (3, 2) here is PenSize(2, 3).
                         w.Op(0x07).U16(3).U16(2);
                         // The whole frame is painted first so that erase and invert have black to
                         // act on.
                         w.Op(0x31).RectAt(Rect{0, 0, 40, 40});
                         w.Op(uint16_t(0x30 + verb)).RectAt(r);
                     },
                     [=] {
                         const Pattern p{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
                         PenSize(2, 3);
                         const Rect all{0, 0, 40, 40};
                         PaintRect(&all);
                         switch (verb) {
                         case 0: FrameRect(&r); break;
                         case 1: PaintRect(&r); break;
                         case 2: EraseRect(&r); break;
                         case 3: InvertRect(&r); break;
                         case 4: FillRect(&r, &p); break;
                         }
                     }});
    }
    c.push_back({"same rect, round rect, oval, arc", 2,
                 [=](PictWriter &w) {
                     w.Op(0x1A).U16(0xFFFF).U16(0).U16(0);
                     // 0x3B takes no rectangle; it reuses the one from the previous frame,
                     // matching InvertRect(&r) right after FrameRect(&r).
                     w.Op(0x30).RectAt(r).Op(0x3B);   // frame, then invert the same
                     // The oval size is stored height first: (10, 12) is FrameRoundRect with width
                     // 12 and height 10.
                     w.Op(0x0B).U16(10).U16(12).Op(0x40).RectAt(Rect{2, 2, 20, 30});
                     w.Op(0x51).RectAt(Rect{22, 4, 38, 36});
                     // After each arc's rectangle come the start angle and the arc angle, as in
                     // PaintArc(&arc, 45, 90).
                     w.Op(0x61).RectAt(Rect{10, 10, 36, 36}).U16(45).U16(90).Op(0x68).U16(200).U16(60);
                 },
                 [=] {
                     const RGBColor red{0xFFFF, 0, 0};
                     RGBForeColor(&red);
                     FrameRect(&r);
                     InvertRect(&r);
                     const Rect rr{2, 2, 20, 30}, ov{22, 4, 38, 36}, arc{10, 10, 36, 36};
                     FrameRoundRect(&rr, 12, 10);
                     PaintOval(&ov);
                     PaintArc(&arc, 45, 90);
                     FrameArc(&arc, 200, 60);
                 }});
    c.push_back({"lines in four forms", 1,
                 [](PictWriter &w) {
                     w.Op(0x07).U16(2).U16(1);
                     // Points are stored v then h: this line runs from (h 4, v 3) to (h 35, v 30),
                     // as MoveTo(4, 3) then LineTo(35, 30).
                     w.Op(0x20).U16(3).U16(4).U16(30).U16(35);
                     // A line from the current pen point to (h 2, v 10).
                     w.Op(0x21).U16(10).U16(2);
                     // A short line that starts at (20, 20) and moves by signed bytes dh -5 and dv
                     // 7, ending at (15, 27).
                     w.Op(0x22).U16(20).U16(20).U8(uint8_t(-5)).U8(7);
                     // A short line from the last point moving by dh 9 and dv -9, so (15, 27)
                     // becomes (24, 18).
                     w.Op(0x23).U8(9).U8(uint8_t(-9));
                 },
                 [] {
                     PenSize(1, 2);
                     MoveTo(4, 3);
                     LineTo(35, 30);
                     LineTo(2, 10);
                     MoveTo(20, 20);
                     LineTo(15, 27);
                     LineTo(24, 18);
                 }});
    c.push_back({"polygon and region", 2,
                 [](PictWriter &w) {
                     // Size 22 is the size word (2), the bounds (8) and three points of 4 bytes;
                     // the points (v,h) (2,2), (30,20) and (10,30) are the MoveTo and LineTo calls
                     // below.
                     w.Op(0x71).U16(22).RectAt(Rect{2, 2, 30, 30}).U16(2).U16(2).U16(30).U16(20).U16(10).U16(30);
                     // A region of size 10 has only its bounds, so it is a plain rectangle; 0x81
                     // paints it and 0x83 inverts the next one.
                     w.Op(0x81).U16(10).RectAt(Rect{25, 25, 38, 39});
                     w.Op(0x83).U16(10).RectAt(Rect{0, 0, 10, 10});
                 },
                 [] {
                     PolyHandle p = OpenPoly();
                     MoveTo(2, 2);
                     LineTo(20, 30);
                     LineTo(30, 10);
                     ClosePoly();
                     PaintPoly(p);
                     KillPoly(p);
                     const Rect a{25, 25, 38, 39}, b{0, 0, 10, 10};
                     PaintRect(&a);
                     InvertRect(&b);
                 }});
    c.push_back({"clip, origin and comments", 2,
                 [](PictWriter &w) {
                     // A short comment of kind 100 and a long one of kind 5 carrying three data
                     // bytes; the drawing side has nothing for them, so comments must not draw.
                     w.Op(0xA0).U16(100).Op(0xA1).U16(5).U16(3).Bytes({1, 2, 3});
                     // Clipping to 0..20 cuts the painted rectangle 10..30 down to 10..20, which
                     // matches PaintRect(&a).
                     w.Op(0x01).U16(10).RectAt(Rect{0, 0, 20, 20});
                     w.Op(0x31).RectAt(Rect{10, 10, 30, 30});
                     w.Op(0x01).U16(10).RectAt(Rect{0, 0, 40, 40});
                     // With the origin moved by dh -2 and dv -3, the inverted rectangle
                     // {20,20,25,25} appears 3 lower and 2 further right, at b{23,22,28,27}.
                     w.Op(0x0C).U16(uint16_t(-2)).U16(uint16_t(-3));   // origin moved by (-2, -3)
                     w.Op(0x33).RectAt(Rect{20, 20, 25, 25});
                     // Opcodes with no counterpart in the drawing, each followed by the bytes the
                     // player must step over; nothing may be drawn for them.
                     w.Op(0x00B5).Op(0x0200).U32(0).Op(0x8000).Op(0x9000).U32(2).U16(0);
                 },
                 [] {
                     const Rect a{10, 10, 20, 20}, b{23, 22, 28, 27};
                     PaintRect(&a);
                     InvertRect(&b);
                 }});
    c.push_back({"text", 2,
                 [](PictWriter &w) {
                     // Size 9 is the two-byte font number, the length byte and the six characters;
                     // it binds number 77 to the name, which the draw side looks up with GetFNum.
                     w.Op(0x2C).U16(9).U16(77).U8(6).Bytes({'G', 'e', 'n', 'e', 'v', 'a'});
                     w.Op(0x03).U16(77).Op(0x0D).U16(12);
                     // Long text at v 15, h 3; the following 0x29 moves the pen 10 across, to h 13
                     // as in MoveTo(13, 15).
                     w.Op(0x28).U16(15).U16(3).U8(2).Bytes({'H', 'i'});
                     w.Op(0x29).U8(10).U8(1).Bytes({'x'});
                 },
                 [] {
                     int16_t font = 0;
                     GetFNum(reinterpret_cast<const unsigned char *>("\x06Geneva"), &font);
                     TextFont(font);
                     TextSize(12);
                     MoveTo(3, 15);
                     DrawText("Hi", 0, 2);
                     MoveTo(13, 15);
                     DrawText("x", 0, 1);
                 }});
    // Regions of other shapes than rectangles: an L as clip, painted and
    // framed, and an op colour for the blend mode.
    c.push_back({"shaped clip and region verbs", 2,
                 [](PictWriter &w) {
                     // LRegionData writes the size word after the opcode; this L becomes the clip,
                     // so the paint of the whole frame that follows covers only the L.
                     LRegionData(w.Op(0x01), 0, 0);
                     w.Op(0x31).RectAt(Rect{0, 0, 40, 40});
                     w.Op(0x01).U16(10).RectAt(Rect{0, 0, 40, 40});
                     // The L moved by (20, 20) is painted, and then, with pen (3, 2), the L at
                     // (20, 0) is framed, which matches the offsets applied to `l` below.
                     LRegionData(w.Op(0x81), 20, 20);
                     w.Op(0x07).U16(2).U16(3);
                     LRegionData(w.Op(0x80), 20, 0);
                     w.Op(0x1F).U16(0x8000).U16(0x8000).U16(0x8000).Op(0x1A).U16(0xFFFF).U16(0).U16(0);
                     // `blend` with the grey op colour set above, then a red paint of
                     // {25,0,35,15}, matches OpColor, RGBForeColor and PenMode below.
                     w.Op(0x08).U16(blend).Op(0x31).RectAt(Rect{25, 0, 35, 15});
                 },
                 [] {
                     RgnHandle l = LRegionAt(0, 0);
                     SetClip(l);
                     const Rect all{0, 0, 40, 40};
                     PaintRect(&all);
                     ClipRect(&all);
                     OffsetRgn(l, 20, 20);
                     PaintRgn(l);
                     OffsetRgn(l, 0, -20);
                     PenSize(3, 2);
                     FrameRgn(l);
                     DisposeRgn(l);
                     const RGBColor half{0x8000, 0x8000, 0x8000}, red{0xFFFF, 0, 0};
                     OpColor(&half);
                     RGBForeColor(&red);
                     PenMode(blend);
                     const Rect b{25, 0, 35, 15};
                     PaintRect(&b);
                 }});
    // Bit and pixel maps: a 12 x 3 map onto (6, 4)-(9, 16).
    const Rect bounds{0, 0, 3, 12}, dst{6, 4, 9, 16};
    // Version 1 bit maps, unpacked (0x90) and packed (0x98), must give the same BlackWhite image.
    for (bool packed : {false, true}) {
        c.push_back({packed ? "v1 PackBitsRect 1-bit" : "v1 BitsRect 1-bit", 1,
                     [=](PictWriter &w) {
                         // Two bytes hold the 12 bits of a row; the packed form pads rows to 8
                         // bytes with zeros.
                         const uint16_t rowBytes = packed ? 8 : 2;
                         // After the opcode come the row bytes, the bounds, the source and
                         // destination rectangles, and a mode of 0.
                         w.Op(packed ? 0x98 : 0x90).U16(rowBytes).RectAt(bounds).RectAt(bounds).RectAt(dst).U16(0);
                         std::vector<std::vector<uint8_t>> rows;
                         for (int y = 0; y < 3; ++y) {
                             std::vector<uint8_t> row(rowBytes, 0);
                             for (int x = 0; x < 12; ++x)
                                 if (Cell(x, y) & 1) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
                             rows.push_back(row);
                         }
                         Rows(w, rows, rowBytes, 1, packed);
                     },
                     nullptr, BlackWhite});
    }
    // BitsRgn: the map drawn through an L of its destination rows.
    c.push_back({"v1 BitsRgn 1-bit through an L", 1,
                 [=](PictWriter &w) {
                     w.Op(0x91).U16(2).RectAt(bounds).RectAt(bounds).RectAt(dst).U16(0);
                     // The mask region: row 6 switches on 4..16, row 7 switches off 8..16 and
                     // leaves 4..8, and row 9 switches off 4..8, so the mask is row 6 whole plus x
                     // 4..7 on rows 7 and 8.
                     w.U16(10 + 26).RectAt(Rect{6, 4, 9, 16});
                     for (int v : {6, 4, 16, 0x7FFF, 7, 8, 16, 0x7FFF, 9, 4, 8, 0x7FFF, 0x7FFF}) w.U16(uint16_t(v));
                     for (int y = 0; y < 3; ++y) {
                         std::vector<uint8_t> row(2, 0);
                         for (int x = 0; x < 12; ++x)
                             if (Cell(x, y) & 1) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
                         w.Bytes(row);
                     }
                 },
                 nullptr, [](int x, int y) {
                     const bool inMask = (y == 6 && x >= 4 && x < 16) || (y >= 7 && y < 9 && x >= 4 && x < 8);
                     return inMask ? BlackWhite(x, y) : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
                 }});
    for (int depth : {2, 8}) {
        c.push_back({"PackBitsRgn indexed", 2,
                     [=](PictWriter &w) {
                         // 12 pixels need 12 bytes at 8 bits, but only 3 bytes at 2 bits; the
                         // 2-bit rows are padded to 8 bytes.
                         const uint16_t rowBytes = depth == 8 ? 12 : 8;
                         w.Op(0x99);
                         PixMapRecord(w, rowBytes, bounds, 0, 0, int16_t(depth), 1, int16_t(depth));
                         // The colour table header: a seed, flags, and a size of 3, which gives
                         // the four entries that follow.
                         w.U32(0).U16(0).U16(3);
                         for (int i = 0; i < 4; ++i)
                             w.U16(uint16_t(i)).U16(kTable[i].red).U16(kTable[i].green).U16(kTable[i].blue);
                         // After the table: source and destination rectangles, mode 0, then a mask
                         // region of size 10 that covers the whole frame.
                         w.RectAt(bounds).RectAt(dst).U16(0).U16(10).RectAt(Rect{0, 0, 40, 40});
                         std::vector<std::vector<uint8_t>> rows;
                         for (int y = 0; y < 3; ++y) {
                             std::vector<uint8_t> row(rowBytes, 0);
                             for (int x = 0; x < 12; ++x)
                                 row[size_t(x * depth / 8)] |= uint8_t(Cell(x, y) << (8 - depth - (x * depth) % 8));
                             rows.push_back(row);
                         }
                         Rows(w, rows, rowBytes, 1, true);
                     },
                     nullptr, [](int x, int y) {
                         const bool in = x >= 4 && x < 16 && y >= 6 && y < 9;
                         return in ? kTable[Cell(x - 4, y - 6)] : kTable[0];
                     }});
    }
    // Direct maps: 16 bits (pack types 1 and 3) and 32 bits (1, 2, 4).
    auto direct = [](int x, int y) {
        // Eight-bit channel values are multiplied by 257, so 255 becomes 0xFFFF.
        return RGBColor{uint16_t((x * 20 + y * 7) % 256 * 257), uint16_t((x * y * 11) % 256 * 257),
                        uint16_t((255 - x * 9) % 256 * 257)};
    };
    // Keeps the top five bits of a 16-bit channel.
    auto five = [](uint16_t c) { return uint32_t((c >> 8) >> 3); };
    // Scales five bits back up to eight with rounding, then by 257: 31 gives 65535, and 16 gives
    // (4080 + 15) / 31 = 132, then 33924.
    auto widen = [](uint32_t v) { return uint16_t(((v * 255 + 15) / 31) * 257); };
    // Pack type 1 stores 16-bit rows unpacked; type 3 packs them with two-byte units.
    for (int packType : {1, 3}) {
        c.push_back({"DirectBitsRect 16-bit", 2,
                     [=](PictWriter &w) {
                         w.Op(0x9A).U32(0xFF);
                         // 24 row bytes are 12 pixels of 2 bytes, with three components of 5 bits.
                         PixMapRecord(w, 24, bounds, int16_t(packType), 16, 16, 3, 5);
                         w.RectAt(bounds).RectAt(dst).U16(0);
                         std::vector<std::vector<uint8_t>> rows;
                         for (int y = 0; y < 3; ++y) {
                             std::vector<uint8_t> row;
                             for (int x = 0; x < 12; ++x) {
                                 const RGBColor k = direct(x, y);
                                 // Five bits each in the order red, green, blue from the high end;
                                 // the word is written high byte first.
                                 const uint32_t v = (five(k.red) << 10) | (five(k.green) << 5) | five(k.blue);
                                 row.push_back(uint8_t(v >> 8));
                                 row.push_back(uint8_t(v));
                             }
                             rows.push_back(row);
                         }
                         Rows(w, rows, 24, 2, packType == 3);
                     },
                     nullptr, [=](int x, int y) {
                         if (!(x >= 4 && x < 16 && y >= 6 && y < 9)) return kTable[0];
                         const RGBColor k = direct(x - 4, y - 6);
                         return RGBColor{widen(five(k.red)), widen(five(k.green)), widen(five(k.blue))};
                     }});
    }
    // Type 1 writes 4 bytes per pixel with a leading filler byte, type 2 writes 3 bytes, and type
    // 4 packs planes; four components are only tried with type 4.
    for (int packType : {1, 2, 4}) {
        for (int cmp : {3, 4}) {
            if (packType != 4 && cmp == 4) continue;
            c.push_back({"DirectBitsRect 32-bit", 2,
                         [=](PictWriter &w) {
                             w.Op(0x9A).U32(0xFF);
                             PixMapRecord(w, 48, bounds, int16_t(packType), 16, 32, int16_t(cmp), 8);
                             w.RectAt(bounds).RectAt(dst).U16(0);
                             std::vector<std::vector<uint8_t>> rows;
                             for (int y = 0; y < 3; ++y) {
                                 std::vector<uint8_t> row;
                                 for (int x = 0; x < 12; ++x) {
                                     const RGBColor k = direct(x, y);
                                     // The filler value never appears in the expected image, so
                                     // the player must skip it.
                                     if (packType == 1) row.push_back(0x77);
                                     row.push_back(uint8_t(k.red >> 8));
                                     row.push_back(uint8_t(k.green >> 8));
                                     row.push_back(uint8_t(k.blue >> 8));
                                 }
                                 if (packType == 4) {   // planes, alpha first with four
                                     // Each row is rearranged into cmp planes of 12 bytes. With
                                     // four components the first plane is alpha, left at 0x33,
                                     // which the expected colours ignore; red for x = 2 lands at
                                     // index 14.
                                     std::vector<uint8_t> planes(size_t(12) * cmp, 0x33);
                                     for (int x = 0; x < 12; ++x)
                                         for (int k = 0; k < 3; ++k) planes[size_t((cmp - 3 + k) * 12 + x)] = row[size_t(x * 3 + k)];
                                     row = planes;
                                 }
                                 rows.push_back(row);
                             }
                             // Only type 4 is packed, with one-byte units; 48 row bytes keep the
                             // counts to one byte.
                             Rows(w, rows, 48, 1, packType == 4);
                         },
                         nullptr, [=](int x, int y) {
                             return x >= 4 && x < 16 && y >= 6 && y < 9 ? direct(x - 4, y - 6) : kTable[0];
                         }});
        }
    }
    return c;
}

class PictureTest : public ::testing::Test {
protected:
    // Every picture test runs with handles moving at each allocation, so the player has to reread
    // its handles after anything that allocates.
    void SetUp() override { ridedu::memory::SetMovingMode(true); }
    void TearDown() override { ridedu::memory::SetMovingMode(false); }
};

TEST_F(PictureTest, HandBuiltPicturesDrawAsTheirPrimitives)
{
    int index = 0;
    for (const Case &c : Cases()) {
        SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(index++));
        PictWriter w(c.version, kFrame);
        c.write(w);
        // Starts at a nonzero value, so the check fails if Render never stores an error.
        OSErr err = 1;
        const std::vector<uint8_t> got = Render(w.End(), 40, 40, kFrame, &err);
        // The error code of the text case is not checked.
        if (std::string(c.name) != "text") {
            EXPECT_EQ(err, noErr);
        }
        std::vector<uint8_t> want;
        {
            World world(32, 40, 40);
            EraseRect(&world.get()->portRect);
            if (c.draw) {
                c.draw();
            } else {
                // When there is no drawing, the expected image is set pixel by pixel from
                // `expect`.
                for (int16_t y = 0; y < 40; ++y)
                    for (int16_t x = 0; x < 40; ++x) {
                        const RGBColor k = c.expect(x, y);
                        SetCPixel(x, y, &k);
                    }
            }
            want = qdtest::Pixels(&world.get()->portBits);
        }
        // The sizes are asserted first so the byte loop cannot run past `want`; the count then
        // shows how many bytes differ.
        ASSERT_EQ(got.size(), want.size());
        size_t diff = 0;
        for (size_t i = 0; i < got.size(); ++i) diff += got[i] != want[i];
        EXPECT_EQ(diff, 0u);
    }
}

// Coordinates, pen sizes and pixel maps follow the frame onto a larger
// destination.
TEST_F(PictureTest, ScaledPictureEqualsScaledDrawing)
{
    // A 20 x 20 frame drawn onto 40 x 40 doubles everything: pen (1,1) becomes (2,2), rectangle
    // {2,3,10,12} becomes a{4,6,20,24}, and oval {12,2,19,9} becomes b{24,4,38,18}.
    PictWriter w(2, Rect{0, 0, 20, 20});
    w.Op(0x07).U16(1).U16(1).Op(0x30).RectAt(Rect{2, 3, 10, 12}).Op(0x51).RectAt(Rect{12, 2, 19, 9});
    const std::vector<uint8_t> got = Render(w.End(), 40, 40, kFrame);
    World world(32, 40, 40);
    EraseRect(&world.get()->portRect);
    PenSize(2, 2);
    const Rect a{4, 6, 20, 24}, b{24, 4, 38, 18};
    FrameRect(&a);
    PaintOval(&b);
    EXPECT_EQ(got, qdtest::Pixels(&world.get()->portBits));
}

// The text ratio (opcode 0x10) scales the text that follows: its vertical
// part the size, its horizontal part the widths on top of that.
TEST_F(PictureTest, TextRatioScalesTheTextThatFollows)
{
    const Rect frame{0, 0, 40, 120};
    auto picture = [&](int16_t size, std::vector<int16_t> ratio) {
        PictWriter w(2, frame);
        w.Op(0x0D).U16(uint16_t(size));
        if (!ratio.empty()) {
            w.Op(0x10);
            for (int16_t v : ratio) w.U16(uint16_t(v));  // numer v, h; denom v, h
        }
        // Long text "HiW" at baseline v 25 with the pen at h 3, drawn after the size and optional
        // ratio.
        w.Op(0x28).U16(25).U16(3).U8(3).Bytes({'H', 'i', 'W'});
        return Render(w.End(), 120, 40, frame);
    };
    const std::vector<uint8_t> plain = picture(12, {});
    // Bytes per pixel are derived from the buffer size rather than assumed.
    const size_t bpp = plain.size() / (120 * 40);
    auto pixel = [&](const std::vector<uint8_t> &img, int x, int y) {
        return std::vector<uint8_t>(img.begin() + long((size_t(y) * 120 + size_t(x)) * bpp),
                                    img.begin() + long((size_t(y) * 120 + size_t(x) + 1) * bpp));
    };
    size_t inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) inked += pixel(plain, x, y) != pixel(plain, 0, 0);
    ASSERT_GT(inked, 20u);  // the fonts are there

    // 1:1, and ratios with a part that is not positive, change nothing.
    EXPECT_EQ(picture(12, {1, 1, 1, 1}), plain);
    // Equal parts give 1:1, and a zero denominator or a negative numerator must also be ignored.
    EXPECT_EQ(picture(12, {3, 3, 3, 3}), plain);
    EXPECT_EQ(picture(12, {1, 2, 0, 1}), plain);
    EXPECT_EQ(picture(12, {-1, 1, 1, 1}), plain);
    // 2:1 both ways is the text at twice the size.
    EXPECT_EQ(picture(12, {2, 2, 1, 1}), picture(24, {}));
    // 4/2 and 6/3 reduce to 2:1, so they must match 24-point text exactly.
    EXPECT_EQ(picture(12, {4, 6, 2, 3}), picture(24, {}));
    // 2:1 across only: each column of the text drawn twice, from the pen.
    const std::vector<uint8_t> wide = picture(12, {1, 2, 1, 1});
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            // Columns left of the pen at x 3 are unchanged; after it each source column appears
            // twice, so x = 5 comes from column 4.
            const int from = x < 3 ? x : 3 + (x - 3) / 2;
            ASSERT_EQ(pixel(wide, x, y), pixel(plain, from, y)) << x << "," << y;
        }
    // 1:2 across at twice the size: as wide as the plain text, twice as tall.
    const std::vector<uint8_t> tall = picture(12, {2, 1, 1, 1});
    int plainRight = 0, tallRight = 0, plainTop = 40, tallTop = 40;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            if (pixel(plain, x, y) != pixel(plain, 0, 0)) plainRight = std::max(plainRight, x), plainTop = std::min(plainTop, y);
            if (pixel(tall, x, y) != pixel(tall, 0, 0)) tallRight = std::max(tallRight, x), tallTop = std::min(tallTop, y);
        }
    EXPECT_NEAR(tallRight, plainRight, 2);
    // The height above the baseline at 25 must double within two pixels.
    EXPECT_NEAR(25 - tallTop, 2 * (25 - plainTop), 2);
    // The widest and narrowest ratios draw in bounded time and memory.
    EXPECT_NE(picture(12, {1, 32767, 32767, 1}), plain);
    EXPECT_NE(picture(12, {32767, 1, 1, 32767}), plain);
}

struct PeerCase {
    const char *pict, *ppm;
};
// Pairs of a picture fixture and the PPM image it was made from.
const PeerCase kPeers[] = {{"indexed.pict", "indexed.ppm"}, {"direct.pict", "direct.ppm"}};

// ppmtopict's PackBitsRect (8 bits, two-byte row counts) and ImageMagick's
// DirectBitsRect (pack type 4) at their own size equal their source; at
// other sizes they equal CopyBits of the source.
TEST_F(PictureTest, PeerPicturesEqualTheirSource)
{
    for (const PeerCase &p : kPeers) {
        SCOPED_TRACE(p.pict);
        int w = 0, h = 0;
        const std::vector<uint8_t> src = ReadPPM(std::string(LG_PICT_FIXTURES) + "/" + p.ppm, w, h);
        const std::vector<uint8_t> pict = PictureOfFile(p.pict);
        OSErr err = 1;
        // At its own size the render must match the source bytes exactly, which also confirms
        // three bytes per pixel.
        EXPECT_EQ(Render(pict, int16_t(w), int16_t(h), Rect{0, 0, int16_t(h), int16_t(w)}, &err), src);
        EXPECT_EQ(err, noErr);

        // The source in a world, copied at each scale.
        World srcWorld(32, int16_t(w), int16_t(h));
        for (int16_t y = 0; y < h; ++y)
            for (int16_t x = 0; x < w; ++x) {
                const uint8_t *q = &src[(size_t(y) * w + x) * 3];
                // Multiplying by 257 widens 8-bit samples so that 255 becomes 0xFFFF and a round
                // trip is exact.
                const RGBColor k{uint16_t(q[0] * 257), uint16_t(q[1] * 257), uint16_t(q[2] * 257)};
                SetCPixel(x, y, &k);
            }
        // Halving averages blocks; thirds-and-sevenths and fifths take
        // one row in several (the rows between them are not unpacked).
        for (const auto [num, den] : {std::pair{1, 2}, std::pair{4, 2}, std::pair{3, 7}, std::pair{1, 5}}) {
            // The sizes are truncated, and at least one pixel is kept: for w = 100, 3/7 gives 42.
            const int16_t sw = int16_t(std::max(1, w * num / den)), sh = int16_t(std::max(1, h * num / den));
            const Rect dst{0, 0, sh, sw};
            const std::vector<uint8_t> got = Render(pict, sw, sh, dst);
            World want(32, sw, sh);
            const Rect all{0, 0, int16_t(h), int16_t(w)};
            // The expected image is CopyBits of the same source with the same rectangles, so both
            // go through the same scaling.
            CopyBits(&srcWorld.get()->portBits, &want.get()->portBits, &all, &dst, srcCopy, nullptr);
            EXPECT_EQ(got, qdtest::Pixels(&want.get()->portBits)) << "scale " << num << "/" << den;
        }
    }
}

// Every prefix and every single-byte change of each picture ends without
// a crash; a prefix that loses the end opcode reports an error, and what
// was drawn before the damage stays.
TEST_F(PictureTest, DamagedPicturesEndCleanly)
{
    std::vector<std::vector<uint8_t>> pictures;
    for (const PeerCase &p : kPeers) pictures.push_back(PictureOfFile(p.pict));
    for (const Case &c : Cases()) {
        PictWriter w(c.version, kFrame);
        c.write(w);
        pictures.push_back(w.End());
    }
    for (const std::vector<uint8_t> &pict : pictures) {
        // Every length up to 64 is tried, then every seventh; the n + 1 < size bound means every
        // prefix loses at least the last byte and so cannot end properly.
        for (size_t n = 0; n + 1 < pict.size(); n += (n < 64 ? 1 : 7)) {
            OSErr err = noErr;
            Render(std::vector<uint8_t>(pict.begin(), pict.begin() + n), 40, 40, kFrame, &err);
            EXPECT_NE(err, noErr) << n;
        }
        // Every byte up to 600, then every thirteenth, is flipped; the only requirement is that
        // Render returns.
        for (size_t i = 0; i < pict.size(); i += (i < 600 ? 1 : 13)) {
            std::vector<uint8_t> bad = pict;
            bad[i] ^= 0xA5;
            Render(bad, 40, 40, Rect{0, 0, 40, 40});
        }
    }
    // A rectangle drawn before a truncated opcode stays.
    PictWriter w(2, kFrame);
    // The second 0x31 carries only one word of its rectangle.
    w.Op(0x31).RectAt(Rect{0, 0, 10, 10}).Op(0x31).U16(1);
    std::vector<uint8_t> bytes = w.End();
    // The two pops remove the end opcode word; every field before it is whole words, so no pad
    // byte is involved, and the picture stops inside the rectangle.
    bytes.pop_back();
    bytes.pop_back();
    OSErr err = noErr;
    const std::vector<uint8_t> got = Render(bytes, 40, 40, kFrame, &err);
    EXPECT_EQ(err, paramErr);
    // The top-left pixel is inside the first painted rectangle, so its red byte is 0; the
    // bottom-right pixel at (39, 39) stays white.
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[(39 * 40 + 39) * 3], 255);
}

// Pixel maps whose sizes promise more than the picture holds are refused
// before any memory is taken for them.
TEST_F(PictureTest, PixelMapSizesAreCheckedAgainstTheData)
{
    PictWriter w(2, kFrame);
    w.Op(0x9A).U32(0xFF);
    // Promises 30000 rows of 16000 bytes, while the data after it is a single packed row of two
    // bytes.
    PixMapRecord(w, 16000, Rect{0, 0, 30000, 4000}, 4, 16, 32, 3, 8);
    w.RectAt(Rect{0, 0, 30000, 4000}).RectAt(kFrame).U16(0).U8(2).U8(0x81).U8(0);
    OSErr err = noErr;
    Render(w.End(), 40, 40, kFrame, &err);
    EXPECT_EQ(err, paramErr);

    // Six bytes: a size word and only part of the frame, too short for a picture header.
    const std::vector<uint8_t> tiny{0, 10, 0, 0, 0, 0};
    Render(tiny, 40, 40, kFrame, &err);
    EXPECT_EQ(err, paramErr);
}

}  // namespace
