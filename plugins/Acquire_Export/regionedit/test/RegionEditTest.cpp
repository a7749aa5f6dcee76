// The arithmetic regionedit's dialogs, tags and bands rest on, against
// hand-computed values, and the records it reads from document and
// preferences files against hostile bytes.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "RegionEdit.h"

using namespace regionedit;

namespace {

// Builds a Pascal string: a length byte and then the bytes. Callers keep s to 255 bytes or fewer,
// since the size is stored in one byte.
void P(const std::string &s, Str255 out)
{
    out[0] = uint8_t(s.size());
    std::memcpy(out + 1, s.data(), s.size());
}
// Reads back exactly s[0] bytes after the length byte, so any bytes past the count are never seen.
std::string S(ConstStr255Param s) { return std::string(reinterpret_cast<const char *>(s + 1), s[0]); }

// The volume -1 and parent 77 are fixed values, so the round trip below can check that parID
// survives.
SourceTag Tag(Rect r, int32_t columns, int32_t rows, const std::string &name = "big.tif")
{
    SourceTag t;
    t.fileSpec.vRefNum = -1;
    t.fileSpec.parID = 77;
    P(name, t.fileSpec.name);
    t.rect = r;
    t.columns = columns;
    t.rows = rows;
    return t;
}

}  // namespace

// Each case is LinearMap(a, b, x) with the result rounded to the nearest integer. For example, 1 *
// 61 / 3 = 20.33 gives 20, and 2 * 61 / 3 = 40.67 gives 41.
TEST(RegionArithmetic, LinearMapHandComputed)
{
    struct Case {
        int32_t a, b, x, want;
    } cases[] = {
        {400, 8192, 0, 0},
        {400, 8192, 133, 2724},  // 133 / 400 * 8192 = 2723.84
        {400, 8192, 400, 8192},
        {3, 61, 1, 20},          // 20.33 + 0.5
        {3, 61, 2, 41},          // 40.67 + 0.5
        {4, 400, 3, 300},
        {0, 100, 5, 0},          // no division by zero
    };
    for (const Case &c : cases) EXPECT_EQ(LinearMap(c.a, c.b, c.x), c.want) << c.a << " " << c.b << " " << c.x;
}

// The item is 400 x 400 at (12, 12). A 61 x 40 image fits at 1:1, so it is centred: left = 12 +
// (400 - 61) / 2 = 181, top = 12 + (400 - 40) / 2 = 192. For 30000 x 10, the height 10 * 400 /
// 30000 rounds to 0 and is raised to 1, then centred at 12 + 399 / 2 = 211.
TEST(RegionArithmetic, PreviewBounds)
{
    const Rect item{12, 12, 412, 412};
    struct Case {
        int32_t columns, rows;
        Rect want;
    } cases[] = {
        {61, 40, {192, 181, 232, 242}},        // fits: 1:1, centred
        {8192, 8192, {12, 12, 412, 412}},      // square
        {800, 400, {112, 12, 312, 412}},       // landscape: full width, 200 high
        {400, 800, {12, 112, 412, 312}},       // portrait: full height, 200 wide
        {30000, 10, {211, 12, 212, 412}},      // a height of 0 becomes 1
        {10, 30000, {12, 211, 412, 212}},
    };
    for (const Case &c : cases) {
        const Rect r = PreviewBounds(item, c.columns, c.rows);
        EXPECT_EQ(r.top, c.want.top) << c.columns << "x" << c.rows;
        EXPECT_EQ(r.left, c.want.left) << c.columns << "x" << c.rows;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.columns << "x" << c.rows;
        EXPECT_EQ(r.right, c.want.right) << c.columns << "x" << c.rows;
    }
}

// Rects are top, left, bottom, right. Measured from the preview's corner, the selection spans rows
// 100 to 200 and columns 0 to 133 of 400, and each edge is scaled to 8192 with LinearMap.
TEST(RegionArithmetic, SelectionToFile)
{
    const Rect preview{12, 12, 412, 412};
    const Rect r = SelectionToFile(Rect{112, 12, 212, 145}, preview, 8192, 8192);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, LinearMap(400, 8192, 100));
    EXPECT_EQ(r.right, LinearMap(400, 8192, 133));
    EXPECT_EQ(r.bottom, LinearMap(400, 8192, 200));
    // An all-zero selection stands for the whole file, so its far edges equal the column and row
    // counts.
    const Rect all = SelectionToFile(Rect{0, 0, 0, 0}, preview, 8192, 4000);
    EXPECT_EQ(all.bottom, 4000);
    EXPECT_EQ(all.right, 8192);
    // A one-pixel preview of 30000 columns: never an empty rectangle.
    const Rect thin = SelectionToFile(Rect{211, 12, 212, 412}, Rect{211, 12, 212, 412}, 30000, 10);
    EXPECT_EQ(thin.bottom - thin.top, 10);
    EXPECT_EQ(thin.right - thin.left, 30000);
}

// The budget is capped at the image's size in bytes. For example, 100 * 100 * 3 = 30000 is below 1
// << 30, so 30000 is returned.
TEST(RegionArithmetic, ExportBudgetAndBands)
{
    // 27000 x 27000 x 3 = 2.19e9 overflows 32 bits.
    EXPECT_EQ(ExportBudget(64 << 20, 27000, 27000, 3), 64 << 20);
    EXPECT_EQ(ExportBudget(0x7FFFFFFF, 27000, 27000, 3), 0x7FFFFFFF);
    EXPECT_EQ(ExportBudget(1 << 30, 100, 100, 3), 30000);
    // Below one row: one row.
    EXPECT_EQ(ExportBudget(1000, 27000, 27000, 3), 81000);
    EXPECT_EQ(BandRows(1000, 81000), 1);
    // 67108864 / 81000 = 828.5, truncated to 828 rows.
    EXPECT_EQ(BandRows(int64_t(64) << 20, 27000 * 3), 828);
    // However large the budget, a band never exceeds 32767 rows.
    EXPECT_EQ(BandRows(int64_t(1) << 40, 1), 32767);
}

TEST(RegionArithmetic, Resolution)
{
    // The result is 16.16 fixed point, so 300.5 has 0x8000 in its fraction half. Values too large
    // for it saturate at 0x7FFFFFFF.
    EXPECT_EQ(ResolutionToFixed(72.0f), Fixed(72 << 16));
    EXPECT_EQ(ResolutionToFixed(300.5f), Fixed(300 << 16 | 0x8000));
    EXPECT_EQ(ResolutionToFixed(500000.0f), Fixed(0x7FFFFFFF));  // 0.01 inch over 5000 columns
    // NaN, infinity, zero and negative values all fall back to 72.
    EXPECT_EQ(ResolutionToFixed(std::numeric_limits<float>::quiet_NaN()), Fixed(72 << 16));
    EXPECT_EQ(ResolutionToFixed(std::numeric_limits<float>::infinity()), Fixed(72 << 16));
    EXPECT_EQ(ResolutionToFixed(0.0f), Fixed(72 << 16));
    EXPECT_EQ(ResolutionToFixed(-3.0f), Fixed(72 << 16));
}

TEST(RegionNames, ShortenedWithTheEllipsis)
{
    Str255 templ, ellipsis, name, out;
    // ^1 takes the name, ^2 the rect's left and ^3 its top, giving "(10,20)" for top 20, left 10.
    P("^1 (^2,^3)", templ);
    P("\xC9", ellipsis);  // the ellipsis character
    const Rect r{20, 10, 120, 110};
    P("small.tif", name);
    BuildDocumentName(templ, ellipsis, name, r, out);
    EXPECT_EQ(S(out), "small.tif (10,20)");
    // The result is held to 31 characters. The suffix " (10,20)" takes 8, the ellipsis 1, and 22
    // characters of the 40-character name remain.
    P(std::string(40, 'a'), name);
    BuildDocumentName(templ, ellipsis, name, r, out);
    EXPECT_LE(out[0], 31);
    EXPECT_EQ(S(out), std::string(22, 'a') + "\xC9" + " (10,20)");
    // A template that alone is too long is cut with the ellipsis too.
    P(std::string(40, 'x') + "^1", templ);
    P("a.tif", name);
    BuildDocumentName(templ, ellipsis, name, r, out);
    EXPECT_EQ(out[0], 31);
    EXPECT_EQ(out[31], 0xC9);
}

TEST(RegionTags, RoundTripAndHostileRecords)
{
    const SourceTag good = Tag(Rect{10, 20, 30, 40}, 100, 50);
    std::vector<uint8_t> b = TagToBytes(good);
    // A record is 92 bytes, with its version (5) in byte 3 and the name's length byte at offset
    // 12.
    ASSERT_EQ(b.size(), 92u);
    EXPECT_EQ(b[3], 5);
    SourceTag back;
    ASSERT_EQ(TagFromBytes(b.data(), b.size(), back), noErr);
    EXPECT_EQ(back.rect.bottom, 30);
    EXPECT_EQ(back.columns, 100);
    EXPECT_EQ(back.fileSpec.parID, 77);
    EXPECT_EQ(S(back.fileSpec.name), "big.tif");

    // Each bad rect differs from the good one in one edge: empty (top equals bottom), inverted
    // (left past right), negative, or reaching past 100 columns or 50 rows.
    struct Case {
        const char *what;
        SourceTag tag;
    } bad[] = {
        {"empty", Tag(Rect{10, 20, 10, 40}, 100, 50)},
        {"inverted", Tag(Rect{10, 40, 30, 20}, 100, 50)},
        {"negative", Tag(Rect{-1, 20, 30, 40}, 100, 50)},
        {"past the columns", Tag(Rect{10, 20, 30, 101}, 100, 50)},
        {"past the rows", Tag(Rect{10, 20, 51, 40}, 100, 50)},
    };
    for (const Case &c : bad) {
        const std::vector<uint8_t> bytes = TagToBytes(c.tag);
        EXPECT_EQ(TagFromBytes(bytes.data(), bytes.size(), back), kCodeBadTag) << c.what;
    }
    std::vector<uint8_t> longName = b;
    // A name length of 64 is refused, as are version 4 and a record one byte short.
    longName[12] = 64;
    EXPECT_EQ(TagFromBytes(longName.data(), longName.size(), back), kCodeBadTag);
    std::vector<uint8_t> version4 = b;
    version4[3] = 4;
    EXPECT_EQ(TagFromBytes(version4.data(), version4.size(), back), kCodeBadTag);
    EXPECT_EQ(TagFromBytes(b.data(), 91, back), kCodeBadTag);
}

TEST(RegionPreferences, RecordsReadUntilAPartialOrBadOne)
{
    SelectionDefaults a;
    P("one.tif", a.fileSpec.name);
    a.columns = 100;
    a.rows = 50;
    a.selection = Rect{1, 2, 3, 4};
    a.grid = Grid{true, 4, 5};
    SelectionDefaults b = a;
    P("two.tif", b.fileSpec.name);
    // The header's last byte is 2. With 1 there, the whole file is refused, as the last check
    // shows.
    std::vector<uint8_t> file = {0, 0, 0, 2};
    for (const SelectionDefaults &d : {a, b}) {
        const std::vector<uint8_t> r = DefaultsToBytes(d);
        file.insert(file.end(), r.begin(), r.end());
    }
    std::vector<SelectionDefaults> got;
    ASSERT_TRUE(ParseDefaults(file, got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].grid.on);
    EXPECT_EQ(got[0].grid.rows, 5);
    EXPECT_EQ(got[1].selection.right, 4);
    // a and b differ only in the name, and SameKey tells them apart by it.
    EXPECT_TRUE(SameKey(got[1], b));
    EXPECT_FALSE(SameKey(got[0], b));

    // Records are 96 bytes each. Cutting the file 50 bytes into the second record keeps the first
    // whole record and drops the rest.
    std::vector<uint8_t> partial = file;
    partial.resize(4 + 96 + 50);
    ASSERT_TRUE(ParseDefaults(partial, got));
    EXPECT_EQ(got.size(), 1u);
    std::vector<uint8_t> longName = file;
    // Offset 8 in a record is its name's length byte. A bad second record still leaves the first
    // one read.
    longName[4 + 96 + 8] = 64;
    ASSERT_TRUE(ParseDefaults(longName, got));
    EXPECT_EQ(got.size(), 1u);
    std::vector<uint8_t> version1 = file;
    version1[3] = 1;
    EXPECT_FALSE(ParseDefaults(version1, got));
}

TEST(RegionGrid, CellsOnAFourByFourGrid)
{
    const Rect preview{12, 12, 412, 412};
    const Grid grid{true, 4, 4};
    const Rect last{312, 312, 412, 412};
    // A 4 x 4 grid on a 400-pixel preview has 100-pixel cells. The cell after the bottom-right one
    // wraps to the top-left.
    const Rect first = NextCell(preview, grid, last);
    EXPECT_EQ(first.top, 12);
    EXPECT_EQ(first.left, 12);
    EXPECT_EQ(first.bottom, 112);
    EXPECT_EQ(first.right, 112);
    const Rect second = NextCell(preview, grid, first);
    EXPECT_EQ(second.left, 112);
    EXPECT_EQ(second.right, 212);
    // After the last cell of a row comes the first cell of the next row.
    const Rect wrap = NextCell(preview, grid, Rect{12, 312, 112, 412});
    EXPECT_EQ(wrap.top, 112);
    EXPECT_EQ(wrap.left, 12);
    // The cell under a point, the point clamped into the preview.
    const Rect under = GridCell(preview, grid, Point{250, 5});
    EXPECT_EQ(under.top, 212);
    EXPECT_EQ(under.left, 12);
    const Rect corner = GridCell(preview, grid, Point{500, 500});
    EXPECT_EQ(corner.bottom, 412);
    EXPECT_EQ(corner.right, 412);
    // Snapping: ties go to the lower line.
    const Rect snapped = SnapToGrid(preview, grid, Rect{62, 61, 170, 163});
    EXPECT_EQ(snapped.top, 12);
    EXPECT_EQ(snapped.left, 12);
    EXPECT_EQ(snapped.bottom, 212);
    EXPECT_EQ(snapped.right, 212);
}

TEST(RegionGrid, DragsNormalisedAndClamped)
{
    const Rect preview{192, 181, 232, 242};
    // Both points lie outside the small preview. Ordering them and clamping them yields the whole
    // preview.
    const Rect r = DragRect(preview, Point{250, 250}, Point{150, 150});
    EXPECT_EQ(r.top, 192);
    EXPECT_EQ(r.left, 181);
    EXPECT_EQ(r.bottom, 232);
    EXPECT_EQ(r.right, 242);
    // A drag from the lower right to the upper left is normalised, so top and left take the
    // smaller coordinates.
    const Rect s = DragRect(preview, Point{200, 200}, Point{195, 190});
    EXPECT_EQ(s.top, 195);
    EXPECT_EQ(s.left, 190);
    EXPECT_EQ(s.bottom, 200);
    EXPECT_EQ(s.right, 200);
}
