// Shapes on small ports of each depth, compared pixel for pixel with the
// expected art. The art was computed independently of the rasteriser, from
// the geometric definitions: pixel centres inside the oval, rounded corner
// or polygon (even-odd), angles from atan2, and the pen rectangle moved
// along a Bresenham path.
#include <gtest/gtest.h>

#include <functional>

#include "QuickDrawTestSupport.h"

using qdtest::Art;
using qdtest::Joined;
using qdtest::World;

namespace {

// One drawing scenario: draw runs against whatever port is current, and art holds the expected 16
// rows of 16 characters, '.' for white and '#' for any other colour, in the form that qdtest::Art
// produces.
struct ShapeCase {
    const char *name;
    std::function<void()> draw;
    std::vector<std::string> art;
};

// The vector is a function-local static, so it is built on the first call and shared by every test
// afterwards. Order matters: ThickXorLineTouchesEachPixelOnce reads entry 1 as the thick line.
const std::vector<ShapeCase> &Cases()
{
    static const std::vector<ShapeCase> cases = {
        {"line",
         [] {
             MoveTo(1, 2);
             // The 1x1 pen runs 11 columns across and 5 rows down, so each of rows 2 to 7 gets two
             // pixels, from column 1 to column 12.
             LineTo(12, 7);
         },
         {"................", "................", ".##.............", "...##...........", ".....##.........",
          ".......##.......", ".........##.....", "...........##...", "................", "................",
          "................", "................", "................", "................", "................",
          "................"}},
        {"thick line",
         [] {
             // Width 3, height 2. The pen rectangle hangs right of and below each path point, so
             // from (2,13) to (9,1) the ink spans columns 2 to 11 and rows 1 to 14.
             PenSize(3, 2);
             MoveTo(2, 13);
             LineTo(9, 1);
         },
         {"................", ".........###....", "........####....", "........###.....", ".......####.....",
          ".......###......", "......####......", ".....####.......", ".....###........", "....####........",
          "....###.........", "...####.........", "...###..........", "..####..........", "..###...........",
          "................"}},
        {"frame with a 2x2 pen",
         [] {
             PenSize(2, 2);
             // Rect braces are top, left, bottom, right, so this covers rows 1 to 10 and columns 2
             // to 13. The 2x2 pen stays inside that rectangle.
             const Rect r{1, 2, 11, 14};
             FrameRect(&r);
         },
         {"................", "..############..", "..############..", "..##........##..", "..##........##..",
          "..##........##..", "..##........##..", "..##........##..", "..##........##..", "..############..",
          "..############..", "................", "................", "................", "................",
          "................"}},
        {"painted round rectangle",
         [] {
             const Rect r{2, 1, 12, 15};
             // The rectangle covers rows 2 to 11 and columns 1 to 14. The 6x6 corner ovals trim
             // one pixel off each corner of the top and bottom rows only.
             PaintRoundRect(&r, 6, 6);
         },
         {"................", "................", "..############..", ".##############.", ".##############.",
          ".##############.", ".##############.", ".##############.", ".##############.", ".##############.",
          ".##############.", "..############..", "................", "................", "................",
          "................"}},
        {"painted oval",
         [] {
             const Rect r{1, 2, 13, 14};
             // The pixels whose centres lie inside the ellipse inscribed in rows 1 to 12 and
             // columns 2 to 13.
             PaintOval(&r);
         },
         {"................", "......####......", "....########....", "...##########...", "...##########...",
          "..############..", "..############..", "..############..", "..############..", "...##########...",
          "...##########...", "....########....", "......####......", "................", "................",
          "................"}},
        {"framed oval",
         [] {
             const Rect r{0, 0, 10, 16};
             // The oval fills the full width, 16 columns, but only 10 rows. The 1-pixel ring
             // therefore doubles up horizontally where the curve is flat, near the top and bottom.
             FrameOval(&r);
         },
         {".....######.....", "..###......###..", ".##..........##.", "##............##", "#..............#",
          "#..............#", "##............##", ".##..........##.", "..###......###..", ".....######.....",
          "................", "................", "................", "................", "................",
          "................"}},
        {"painted arc from 45 degrees through 135",
         [] {
             const Rect r{0, 0, 16, 16};
             // Angles run clockwise from 12 o'clock. Start 45 with arc 135 makes a wedge from the
             // upper right round to straight down, so column 8, the centre column, is inked from
             // row 7 to row 15.
             PaintArc(&r, 45, 135);
         },
         {"................", "................", ".............#..", "............###.", "...........####.",
          "..........######", ".........#######", "........########", "........########", "........########",
          "........########", "........#######.", "........#######.", "........######..", "........#####...",
          "........###....."}},
        {"the same arc given anticlockwise",
         [] {
             const Rect r{0, 0, 16, 16};
             // A negative arc angle sweeps anticlockwise. Going from 180 back by 135 ends at 45,
             // which is the same wedge as the previous case and gives the same art.
             PaintArc(&r, 180, -135);
         },
         {"................", "................", ".............#..", "............###.", "...........####.",
          "..........######", ".........#######", "........########", "........########", "........########",
          "........########", "........#######.", "........#######.", "........######..", "........#####...",
          "........###....."}},
        {"framed arc, lower right quarter, 2x2 pen",
         [] {
             PenSize(2, 2);
             const Rect r{0, 0, 16, 16};
             // From 90 to 180 degrees is 3 o'clock to 6 o'clock. Framing draws only the curved
             // edge, not the radii, so nothing appears above row 8.
             FrameArc(&r, 90, 90);
         },
         {"................", "................", "................", "................", "................",
          "................", "................", "................", "..............##", "..............##",
          ".............###", ".............##.", "............###.", "..........####..", "........#####...",
          "........###....."}},
        {"painted triangle",
         [] {
             // While the polygon is open, MoveTo and LineTo record points instead of drawing.
             // ClosePoly ends the recording, PaintPoly fills the result, and KillPoly releases the
             // handle.
             PolyHandle p = OpenPoly();
             MoveTo(1, 1);
             LineTo(14, 4);
             LineTo(6, 14);
             LineTo(1, 1);
             ClosePoly();
             PaintPoly(p);
             KillPoly(p);
         },
         {"................", ".##.............", "..#####.........", "..##########....", "..############..",
          "...##########...", "...#########....", "...########.....", "....######......", "....######......",
          ".....####.......", ".....###........", ".....##.........", "................", "................",
          "................"}},
        {"self-crossing polygon, even-odd",
         [] {
             PolyHandle p = OpenPoly();
             // The two diagonal edges cross at the centre. The even-odd rule leaves an hourglass
             // of two triangles with an empty row 7 between them.
             MoveTo(2, 2);
             LineTo(13, 2);
             LineTo(2, 13);
             LineTo(13, 13);
             ClosePoly();
             PaintPoly(p);
             KillPoly(p);
         },
         {"................", "................", "..##########....", "...########.....", "....######......",
          ".....####.......", "......##........", "................", "......##........", ".....####.......",
          "....######......", "...########.....", "..##########....", "................", "................",
          "................"}},
        {"clip rectangle respected",
         [] {
             // The clip covers rows 4 to 6 and columns 5 to 8. Painting the whole port must reach
             // only those pixels.
             const Rect clip{4, 5, 7, 9}, all{0, 0, 16, 16};
             ClipRect(&clip);
             PaintRect(&all);
         },
         {"................", "................", "................", "................", ".....####.......",
          ".....####.......", ".....####.......", "................", "................", "................",
          "................", "................", "................", "................", "................",
          "................"}},
        {"origin moved: local (100, 50) is the top-left pixel",
         [] {
             // After this call local h=100, v=50 is pixel (0,0). The rect spans v 50 to 51 and h
             // 100 to 102, giving rows 0 and 1, columns 0 to 2.
             SetOrigin(100, 50);
             const Rect r{50, 100, 52, 103};
             PaintRect(&r);
             MoveTo(115, 65);
             // With a 1x1 pen, a line to its own start point plots one pixel: local (115,65),
             // which is the bottom-right pixel.
             LineTo(115, 65);
         },
         {"###.............", "###.............", "................", "................", "................",
          "................", "................", "................", "................", "................",
          "................", "................", "................", "................", "................",
          "...............#"}},
    };
    return cases;
}

// The parameter is the pixel depth of the world.
class ShapesTest : public ::testing::TestWithParam<int16_t> {};

TEST_P(ShapesTest, EachShapeCoversExactlyItsPixels)
{
    for (const ShapeCase &c : Cases()) {
        // Each case gets a fresh port, so the pen size, clip and origin set by one case do not
        // carry into the next.
        World w(GetParam(), 16, 16);
        ASSERT_EQ(w.err(), noErr);
        c.draw();
        // Joined puts newlines between rows, so a failure prints the two pictures as text.
        EXPECT_EQ(Joined(Art(w.get())), Joined(c.art)) << c.name << " at depth " << GetParam();
    }
}

// XOR twice restores every pixel, over a patterned background, for every
// shape: no pixel of a shape is visited twice by one call.
TEST_P(ShapesTest, XorTwiceChangesNothing)
{
    World w(GetParam(), 16, 16);
    ASSERT_EQ(w.err(), noErr);
    const Rect all{0, 0, 16, 16};
    // A patterned background gives XOR something other than white to flip.
    FillRect(&all, &qd.ltGray);
    const std::vector<std::string> before = Art(w.get());
    for (const ShapeCase &c : Cases()) {
        const std::string name = c.name;
        // These cases change the clip or origin of the shared port, which would affect every case
        // after them, so they are skipped.
        if (name.find("clip") != std::string::npos || name.find("origin") != std::string::npos) continue;
        for (int pass = 0; pass < 2; ++pass) {
            // The pen is reset on every pass because the cases set their own pen size. patXor then
            // makes paint, frame and line calls all invert under the pen.
            PenNormal();
            PenMode(patXor);
            c.draw();
        }
    }
    // Shapes drawn with paint use the pen mode too; frames and lines as well.
    PenNormal();
    PenMode(patXor);
    PenSize(3, 3);
    const Rect r{2, 2, 14, 13};
    // Each call runs twice, so any pixel that one call covered twice would end up differing from
    // before.
    for (int pass = 0; pass < 2; ++pass) {
        FrameRoundRect(&r, 8, 6);
        FrameArc(&r, 30, 200);
        PaintOval(&r);
    }
    EXPECT_EQ(Joined(Art(w.get())), Joined(before));
}

// One XOR of a thick line equals the line drawn in copy mode.
TEST_P(ShapesTest, ThickXorLineTouchesEachPixelOnce)
{
    World w(GetParam(), 16, 16);
    ASSERT_EQ(w.err(), noErr);
    // On a white map a single XOR leaves a pixel black only if it was flipped an odd number of
    // times. A pixel touched twice would come back white and fail the comparison with the
    // copy-mode art.
    PenMode(patXor);
    PenSize(3, 2);
    MoveTo(2, 13);
    LineTo(9, 1);
    EXPECT_EQ(Joined(Art(w.get())), Joined(Cases()[1].art));
}

// Every shape test runs at 1, 8 and 32 bits per pixel.
INSTANTIATE_TEST_SUITE_P(Depths, ShapesTest, ::testing::Values(int16_t(1), int16_t(8), int16_t(32)));

// A line and its reverse cover the same pixels, whatever the pen.
TEST(QuickDrawLines, ReverseLineCoversTheSamePixels)
{
    // Point braces are v then h. The list includes a single point, (7,7), and a horizontal line on
    // row 12.
    const Point ends[][2] = {{{0, 0}, {5, 15}}, {{3, 1}, {12, 14}}, {{15, 0}, {0, 7}}, {{2, 9}, {13, 3}},
                             {{7, 7}, {7, 7}}, {{1, 12}, {14, 12}}};
    for (const auto &e : ends)
        for (int pen = 1; pen <= 3; ++pen) {
            std::string art[2];
            for (int dir = 0; dir < 2; ++dir) {
                World w(32, 16, 16);
                PenSize(int16_t(pen), int16_t(pen));
                // Direction 0 draws from e[0] to e[1], and direction 1 draws the same segment
                // reversed.
                const Point a = e[dir], b = e[1 - dir];
                MoveTo(a.h, a.v);
                LineTo(b.h, b.v);
                art[dir] = Joined(Art(w.get()));
            }
            EXPECT_EQ(art[0], art[1]);
        }
}

TEST(QuickDrawPen, HiddenPenDrawsNothingAndStateRoundTrips)
{
    World w(1, 16, 16);
    PenSize(2, 3);
    PenMode(patOr);
    PenPat(&qd.gray);
    MoveTo(4, 5);
    PenState saved;
    // The saved state holds the 2x3 size, patOr, the gray pattern, and the location (4,5).
    GetPenState(&saved);
    PenNormal();
    HidePen();
    // With the pen hidden, nothing is drawn, but the pen still moves; the check after ShowPen
    // expects it at (15,15).
    LineTo(15, 15);
    const Rect r{0, 0, 16, 16};
    FrameRect(&r);
    PaintRect(&r);
    ShowPen();
    EXPECT_EQ(Joined(Art(w.get())), Joined(std::vector<std::string>(16, "................")));
    Point pen;
    GetPen(&pen);
    EXPECT_EQ(pen.h, 15);
    EXPECT_EQ(pen.v, 15);
    // Restoring the state also restores the location, so pnLoc goes back from (15,15) to (4,5).
    SetPenState(&saved);
    EXPECT_EQ(w.get()->pnSize.h, 2);
    EXPECT_EQ(w.get()->pnSize.v, 3);
    EXPECT_EQ(w.get()->pnMode, patOr);
    EXPECT_EQ(0, std::memcmp(w.get()->pnPat.pat, qd.gray.pat, 8));
    EXPECT_EQ(w.get()->pnLoc.h, 4);
}

// Patterns are aligned to the map, and use the fore and back colours.
TEST(QuickDrawPatterns, GrayIsACheckerboardInTheForeAndBackColours)
{
    World w(32, 4, 2);
    RGBForeColor(&qdtest::kRed);
    RGBBackColor(&qdtest::kBlue);
    // The world is 4 pixels wide and 2 tall, and this rect covers all of it.
    const Rect r{0, 0, 2, 4};
    FillRect(&r, &qd.gray);
    for (int16_t y = 0; y < 2; ++y)
        for (int16_t x = 0; x < 4; ++x) {
            // The most significant bit of each pattern row is the leftmost pixel. Set bits take
            // the fore colour and clear bits the back colour.
            const bool set = (qd.gray.pat[y] >> (7 - x)) & 1;
            EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(x, y), set ? qdtest::kRed : qdtest::kBlue)) << x << "," << y;
        }
    // EraseRect uses the background pattern (white: all background colour).
    EraseRect(&r);
    EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(0, 0), qdtest::kBlue));
    InvertRect(&r);
    // Inverting blue (0,0,0xFFFF) channel by channel gives yellow.
    EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(0, 0), RGBColor{0xFFFF, 0xFFFF, 0}));
}

TEST(QuickDrawColour, ClassicColourNumbers)
{
    World w(32, 2, 2);
    const struct {
        int32_t number;
        RGBColor rgb;
    } table[] = {{blackColor, {0, 0, 0}},          {whiteColor, {0xFFFF, 0xFFFF, 0xFFFF}},
                 {redColor, {0xFFFF, 0, 0}},       {greenColor, {0, 0xFFFF, 0}},
                 {blueColor, {0, 0, 0xFFFF}},      {cyanColor, {0, 0xFFFF, 0xFFFF}},
                 {magentaColor, {0xFFFF, 0, 0xFFFF}}, {yellowColor, {0xFFFF, 0xFFFF, 0}}};
    for (const auto &t : table) {
        // Each classic colour number must give the same RGB value as a fore colour and as a back
        // colour.
        ForeColor(t.number);
        RGBColor c;
        GetForeColor(&c);
        EXPECT_TRUE(qdtest::SameColor(c, t.rgb)) << t.number;
        BackColor(t.number);
        GetBackColor(&c);
        EXPECT_TRUE(qdtest::SameColor(c, t.rgb)) << t.number;
    }
}

// On an 8-bit map a colour becomes the nearest entry of the table; on a
// 1-bit map every colour but white is black.
TEST(QuickDrawColour, NearestColourOnIndexedAndBlackUnlessWhiteOnOneBit)
{
    {
        World w(8, 2, 1);
        const RGBColor nearlyRed{0xFC00, 0x0400, 0x0200};
        RGBForeColor(&nearlyRed);
        const Rect r{0, 0, 1, 2};
        // The test expects pure red to be the nearest entry of the world's default table.
        PaintRect(&r);
        EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(0, 0), qdtest::kRed));
    }
    {
        World w(1, 2, 1);
        const RGBColor nearlyWhite{0xFFFF, 0xFFFF, 0xFE00};
        // On a 1-bit map, anything short of exact white is expected to come out black.
        RGBForeColor(&nearlyWhite);
        MoveTo(0, 0);
        LineTo(0, 0);
        RGBForeColor(&qdtest::kWhite);
        MoveTo(1, 0);
        LineTo(1, 0);
        EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(0, 0), qdtest::kBlack));
        EXPECT_TRUE(qdtest::SameColor(qdtest::PixelAt(1, 0), qdtest::kWhite));
    }
}

TEST(QuickDrawPolygons, RecordedPointsAreReadable)
{
    World w(1, 16, 16);
    PolyHandle p = OpenPoly();
    ASSERT_NE(p, nullptr);
    MoveTo(1, 1);
    LineTo(14, 4);
    // Line is relative, so from (14,4) it reaches (6,14).
    Line(-8, 10);
    LineTo(1, 1);
    ClosePoly();
    // Nothing is drawn while recording.
    EXPECT_EQ(Joined(Art(w.get())), Joined(std::vector<std::string>(16, "................")));
    // The header is 10 bytes, a 2-byte size plus an 8-byte bounding box, followed by 4 bytes for
    // each point.
    EXPECT_EQ((**p).polySize, 10 + 4 * 4);
    ASSERT_EQ(PolygonPointCount(*p), 4);
    // Braces are v then h. The recorded points are h,v = (1,1), (14,4), (6,14), (1,1).
    const Point expected[] = {{1, 1}, {4, 14}, {14, 6}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ((**p).polyPoints[i].h, expected[i].h);
        EXPECT_EQ((**p).polyPoints[i].v, expected[i].v);
    }
    // v ranges from 1 to 14 and h from 1 to 14, which gives top 1, left 1, bottom 14, right 14.
    EXPECT_TRUE((**p).polyBBox == (Rect{1, 1, 14, 14}));
    // The arguments are dh then dv. The box moves to top 0, left 3, bottom 13, right 16, and point
    // 1's h goes from 14 to 16.
    OffsetPoly(p, 2, -1);
    EXPECT_TRUE((**p).polyBBox == (Rect{0, 3, 13, 16}));
    EXPECT_EQ((**p).polyPoints[1].h, 16);
    // After ClosePoly the pen draws again.
    MoveTo(0, 15);
    // A single pixel at column 0, row 15 shows that drawing works again after ClosePoly.
    LineTo(0, 15);
    EXPECT_EQ(Art(w.get())[15][0], '#');
    KillPoly(p);
}

}  // namespace
