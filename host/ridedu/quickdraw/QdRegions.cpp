// Regions of any shape. A region handle holds the classic layout: rgnSize,
// the bounding box, and for a region that is not a rectangle its inversion
// data: for each row where the region changes, the row number, the columns
// where inside and outside swap against the row above (ascending), and
// 0x7FFF; a last 0x7FFF ends the data. A rectangle (or the empty region)
// is the 10-byte header alone.
//
// Inside, a region is a RegionShape: bands of rows sharing the same spans.
// Every operation decodes its operands, works on bands and stores the
// result in the classic layout again.
#include <algorithm>
#include <cstring>

#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QdInternal.h"

namespace ridedu::qd {

namespace {

// Ends each row's list of columns and, once more, the whole inversion data. It shares its value
// with the largest 16-bit coordinate, so stored shapes are first cut to kStorable.
constexpr int16_t kRowEnd = 0x7FFF;
// A handle whose rgnSize is no more than this holds only the bounding box. That box stands for a
// rectangle or, when empty, for the empty region.
constexpr size_t kHeaderBytes = sizeof(Region);
// rgnSize is a signed 16-bit count of bytes.
constexpr size_t kMaxRegionBytes = 32767;
// Coordinates a stored region may hold: the data's end mark is 0x7FFF.
constexpr IRect kStorable{-32767, -32767, 32767, 32767};

// The symmetric difference of two ascending lists of columns.
void XorColumns(const std::vector<int32_t> &a, const std::vector<int32_t> &b, std::vector<int32_t> &out)
{
    // Walks both lists as in a merge: the smaller column is copied, and a column found in both
    // lists is dropped from both. Example: a {2, 5} and b {5, 9} give {2, 9}.
    out.clear();
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i] < b[j])) {
            out.push_back(a[i++]);
        } else if (i == a.size() || b[j] < a[i]) {
            out.push_back(b[j++]);
        } else {
            ++i;
            ++j;
        }
    }
}

// Spans of a boolean combination of two rows of spans.
template <typename Op>
void CombineSpans(const std::vector<int32_t> &a, const std::vector<int32_t> &b, Op op, std::vector<int32_t> &out)
{
    // Visits each distinct column once, in ascending order, and flips inA and inB for every time
    // it appears in a and b. A column is recorded only where op's result changes. op(false, false)
    // is false for every op used here, so the output closes each span it opens. Example, union:
    // {0, 4} and {2, 6} turn in at 0, stay in at 2 and 4, and turn out at 6, giving {0, 6}.
    out.clear();
    size_t i = 0, j = 0;
    bool inA = false, inB = false, in = false;
    while (i < a.size() || j < b.size()) {
        int32_t x;
        // Ties take a's value, and both loops below then consume that column from each list before
        // op runs. So a span of a that ends where a span of b starts leaves no break: {0, 5} or
        // {5, 9} gives {0, 9}.
        if (j == b.size() || (i < a.size() && a[i] <= b[j])) x = a[i];
        else x = b[j];
        while (i < a.size() && a[i] == x) {
            inA = !inA;
            ++i;
        }
        while (j < b.size() && b[j] == x) {
            inB = !inB;
            ++j;
        }
        const bool now = op(inA, inB);
        if (now != in) {
            out.push_back(x);
            in = now;
        }
    }
}

// Appends a band, merging it with the last one when they touch and agree;
// empty bands are dropped.
void AppendBand(RegionShape &s, int32_t top, int32_t bottom, const std::vector<int32_t> &xs)
{
    // Keeping touching bands with equal spans merged lets shapes built this way be compared band
    // by band, as EqualRgn does.
    if (top >= bottom || xs.empty()) return;
    if (!s.bands.empty()) {
        RegionShape::Band &last = s.bands.back();
        if (last.bottom == top && last.xs == xs) {
            last.bottom = bottom;
            return;
        }
    }
    s.bands.push_back({top, bottom, xs});
}

// Cuts the rows at every band edge of both operands. Between two neighbouring edges, each operand
// has one fixed row of spans or none, so one CombineSpans call covers the whole interval. Example:
// a band [0, 10) and b band [5, 20) give edges 0, 5, 10 and 20, and intervals holding a alone,
// both, and b alone.
template <typename Op>
RegionShape Combine(const RegionShape &a, const RegionShape &b, Op op)
{
    RegionShape out;
    // Stands for the rows of an operand that lie in no band.
    static const std::vector<int32_t> kNone;
    std::vector<int32_t> ys;
    ys.reserve(2 * (a.bands.size() + b.bands.size()));
    for (const auto &band : a.bands) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    for (const auto &band : b.bands) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    size_t ia = 0, ib = 0;
    std::vector<int32_t> xs;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        const int32_t y0 = ys[k], y1 = ys[k + 1];
        while (ia < a.bands.size() && a.bands[ia].bottom <= y0) ++ia;
        while (ib < b.bands.size() && b.bands[ib].bottom <= y0) ++ib;
        // ia and ib only move forward past bands that end at or before y0, since the intervals
        // ascend. A band that still starts after y0 means y0 lies in a gap, so that operand has no
        // spans there.
        const bool hasA = ia < a.bands.size() && a.bands[ia].top <= y0;
        const bool hasB = ib < b.bands.size() && b.bands[ib].top <= y0;
        CombineSpans(hasA ? a.bands[ia].xs : kNone, hasB ? b.bands[ib].xs : kNone, op, xs);
        AppendBand(out, y0, y1, xs);
    }
    return out;
}

// Rows shifted by dv (columns unchanged).
RegionShape ShiftRows(const RegionShape &s, int64_t dv)
{
    // The shift arrives as 64 bits and each edge is narrowed back to 32 bits after adding.
    RegionShape out = s;
    for (auto &band : out.bands) {
        band.top = int32_t(band.top + dv);
        band.bottom = int32_t(band.bottom + dv);
    }
    return out;
}

// The rows y for which all (grow: any) of rows y .. y + n - 1 are in the
// shape, column by column: the shape and n - 1 copies shifted upwards,
// intersected (united), by doubling.
RegionShape RunOfRows(const RegionShape &s, int64_t n, bool grow)
{
    auto join = [grow](const RegionShape &a, const RegionShape &b) {
        return grow ? UnionShapes(a, b) : SectShapes(a, b);
    };
    // Works like fast exponentiation: acc holds the join over accLen consecutive rows, and joining
    // it with itself shifted up by accLen doubles that run. For each set bit of n, acc is shifted
    // up by resultLen and joined onto result. Example n = 5: result takes acc at length 1, acc
    // doubles to 2 and then 4, and the last bit joins it shifted by 1, covering rows y to y + 4.
    // An n of 0 gives the empty shape.
    RegionShape result, acc = s;
    int64_t resultLen = 0, accLen = 1;
    while (n > 0) {
        if (n & 1) {
            result = resultLen == 0 ? acc : join(result, ShiftRows(acc, -resultLen));
            resultLen += accLen;
        }
        n >>= 1;
        if (n) {
            acc = join(acc, ShiftRows(acc, -accLen));
            accLen *= 2;
        }
    }
    return result;
}

// Exactly one band holding one span. The empty shape does not count; IsRect adds it.
bool RectShape(const RegionShape &s) { return s.bands.size() == 1 && s.bands[0].xs.size() == 2; }

}  // namespace

IRect RegionShape::Box() const
{
    // Takes top from the first band and bottom from the last, as bands ascend, and left and right
    // as the extreme columns over all bands. This needs every band to hold columns, which
    // AppendBand and FromRect keep.
    if (bands.empty()) return {};
    IRect r{bands.front().top, INT32_MAX, bands.back().bottom, INT32_MIN};
    for (const auto &band : bands) {
        r.left = std::min(r.left, band.xs.front());
        r.right = std::max(r.right, band.xs.back());
    }
    return r;
}

bool RegionShape::IsRect() const { return bands.empty() || RectShape(*this); }

const std::vector<int32_t> *RegionShape::Row(int32_t y) const
{
    // Finds the first band whose bottom lies below y; if that band starts after y, then y falls in
    // a gap. Example: bands [0, 5) and [8, 10) with y = 6 find [8, 10), whose top 8 exceeds 6, so
    // the result is nullptr.
    auto it = std::upper_bound(bands.begin(), bands.end(), y, [](int32_t v, const Band &b) { return v < b.bottom; });
    if (it == bands.end() || it->top > y) return nullptr;
    return &it->xs;
}

bool RegionShape::Contains(int32_t x, int32_t y) const
{
    const std::vector<int32_t> *row = Row(y);
    if (!row) return false;
    // Counts the columns at or left of x, and an odd count means inside. Spans are therefore
    // half-open: with {2, 5}, x = 2 is inside and x = 5 is not.
    const auto it = std::upper_bound(row->begin(), row->end(), x);
    return ((it - row->begin()) & 1) != 0;
}

RegionShape RegionShape::FromRect(const IRect &r)
{
    RegionShape s;
    // An empty rectangle gives no bands, which is the empty shape.
    if (!r.Empty()) s.bands.push_back({r.top, r.bottom, {r.left, r.right}});
    return s;
}

RegionShape UnionShapes(const RegionShape &a, const RegionShape &b)
{
    // An empty operand returns a copy of the other without combining.
    if (a.bands.empty()) return b;
    if (b.bands.empty()) return a;
    return Combine(a, b, [](bool x, bool y) { return x || y; });
}

RegionShape SectShapes(const RegionShape &a, const RegionShape &b)
{
    // Two single-span rectangles intersect as boxes. An empty intersection becomes the empty shape
    // through FromRect.
    if (RectShape(a) && RectShape(b)) return RegionShape::FromRect(Intersect(a.Box(), b.Box()));
    return Combine(a, b, [](bool x, bool y) { return x && y; });
}

RegionShape DiffShapes(const RegionShape &a, const RegionShape &b)
{
    // Subtracting nothing returns a unchanged.
    if (b.bands.empty()) return a;
    return Combine(a, b, [](bool x, bool y) { return x && !y; });
}

RegionShape XorShapes(const RegionShape &a, const RegionShape &b)
{
    return Combine(a, b, [](bool x, bool y) { return x != y; });
}

RegionShape OffsetShape(const RegionShape &s, int32_t dh, int32_t dv)
{
    RegionShape out = ShiftRows(s, dv);
    for (auto &band : out.bands)
        for (int32_t &x : band.xs) x += dh;
    return out;
}

// Shrinks each span by dh at both ends and the shape by dv rows at top and
// bottom of every column; negative values grow it.
RegionShape InsetShape(const RegionShape &s, int32_t dh, int32_t dv)
{
    if (s.bands.empty()) return s;
    const IRect box = s.Box();
    RegionShape h;
    std::vector<int32_t> xs;
    for (const auto &band : s.bands) {
        xs.clear();
        for (size_t i = 0; i + 1 < band.xs.size(); i += 2) {
            // Each span [a, b) becomes [a + dh, b - dh), worked out in 64 bits. Spans that vanish
            // are dropped, and with a negative dh a grown span that overlaps the one before
            // extends it. Example dh = -2: {0, 3, 4, 8} becomes [-2, 5) and [2, 10), merged to
            // {-2, 10}.
            const int64_t a = int64_t(band.xs[i]) + dh, b = int64_t(band.xs[i + 1]) - dh;
            if (a >= b) continue;
            if (!xs.empty() && a <= xs.back()) xs.back() = std::max<int32_t>(xs.back(), int32_t(b));
            else {
                xs.push_back(int32_t(a));
                xs.push_back(int32_t(b));
            }
        }
        AppendBand(h, band.top, band.bottom, xs);
    }
    if (dv == 0 || h.bands.empty()) return h;
    if (dv > 0) {
        // No row survives when the box is at most 2 * dv rows tall, since each kept row needs dv
        // rows of the shape above and below it. Example: dv = 1 with a height of 2 gives the empty
        // shape.
        if (int64_t(dv) * 2 >= int64_t(box.bottom) - box.top) return {};
        // RunOfRows keeps row y, column by column, when rows y to y + 2dv are all inside. Shifting
        // down by dv centres that window on the kept row.
        return ShiftRows(RunOfRows(h, 2 * int64_t(dv) + 1, false), dv);
    }
    // Growing keeps row y when any row within g of it is inside. g is capped at 65536, so the run
    // handed to RunOfRows is at most 131073 rows.
    const int64_t g = std::min<int64_t>(-int64_t(dv), 65536);
    return ShiftRows(RunOfRows(h, 2 * g + 1, true), g);
}

RegionShape MapShape(const RegionShape &s, const std::function<int32_t(int32_t)> &mapX,
                     const std::function<int32_t(int32_t)> &mapY)
{
    RegionShape out;
    std::vector<int32_t> xs;
    for (const auto &band : s.bands) {
        xs.clear();
        for (size_t i = 0; i + 1 < band.xs.size(); i += 2) {
            // Spans that mapX collapses or reverses are dropped, and mapped spans that overlap are
            // merged into one.
            const int32_t a = mapX(band.xs[i]), b = mapX(band.xs[i + 1]);
            if (a >= b) continue;
            if (!xs.empty() && a <= xs.back()) xs.back() = std::max(xs.back(), b);
            else {
                xs.push_back(a);
                xs.push_back(b);
            }
        }
        // Each band starts no higher than the previous band's bottom, so bands squeezed together
        // by mapY cannot overlap. AppendBand drops any that end up with no rows.
        const int32_t top = std::max(mapY(band.top), out.bands.empty() ? INT32_MIN : out.bands.back().bottom);
        AppendBand(out, top, mapY(band.bottom), xs);
    }
    return out;
}

bool ParseRegion(const uint8_t *data, size_t size, bool bigEndian, RegionShape &out)
{
    out.bands.clear();
    if (!data || size < kHeaderBytes) return false;
    // Reads a 16-bit word at a byte offset: big-endian when asked, otherwise in host order.
    auto word = [&](size_t at) -> int16_t {
        if (bigEndian) return int16_t((data[at] << 8) | data[at + 1]);
        int16_t v;
        std::memcpy(&v, data + at, 2);
        return v;
    };
    // Offset 0 holds rgnSize; the box follows as top, left, bottom, right.
    const IRect box{word(2), word(4), word(6), word(8)};
    if (size == kHeaderBytes) {
        out = RegionShape::FromRect(box);
        return true;
    }
    // Shaped data must come with a non-empty box.
    if (box.Empty()) return false;
    std::vector<int32_t> row, next, inv;
    size_t at = kHeaderBytes;
    int32_t lastY = INT32_MIN;
    for (;;) {
        if (at + 2 > size) return false;
        const int16_t y = word(at);
        at += 2;
        if (y == kRowEnd) break;
        // Row numbers must strictly ascend and lie within the box's rows. A row equal to
        // box.bottom is allowed, because the closing row lands there.
        if (y <= lastY || y < box.top || y > box.bottom) return false;
        inv.clear();
        for (;;) {
            if (at + 2 > size) return false;
            const int16_t x = word(at);
            at += 2;
            if (x == kRowEnd) break;
            // Columns must strictly ascend within the row and lie within the box's columns.
            if ((!inv.empty() && x <= inv.back()) || x < box.left || x > box.right) return false;
            inv.push_back(x);
        }
        // An odd count would leave a span in that row with no end.
        if (inv.size() & 1) return false;
        // row still holds the spans in force since lastY, so they fill [lastY, y) before this
        // row's inversions change them. Example: row 0 with {2, 5} and row 3 with {2, 5} give one
        // band [0, 3) holding {2, 5}, after which row is empty.
        if (lastY != INT32_MIN) AppendBand(out, lastY, y, row);
        XorColumns(row, inv, next);
        row.swap(next);
        lastY = y;
    }
    // The data must close every span it opened.
    return row.empty();
}

RegionShape ShapeOf(RgnHandle rgn)
{
    if (!rgn || !*rgn) return {};
    const Region &r = **rgn;
    const IRect box = ToIRect(r.rgnBBox);
    // rgnSize is read as unsigned. A size no larger than the header, or larger than the handle,
    // gives the box alone.
    const size_t size = size_t(uint16_t(r.rgnSize));
    if (size <= kHeaderBytes || size > size_t(GetHandleSize(reinterpret_cast<Handle>(rgn))))
        return RegionShape::FromRect(box);
    RegionShape s;
    // The stored data is parsed in host byte order, which matches how StoreShape writes it.
    if (ParseRegion(reinterpret_cast<const uint8_t *>(*rgn), size, false, s)) return s;
    // Data that does not make a region stands for its bounding box.
    return RegionShape::FromRect(box);
}

bool StoreShape(RgnHandle rgn, const RegionShape &shape)
{
    if (!rgn || !*rgn) return false;
    // Cutting to kStorable keeps every row and column within 16 bits and off the end mark.
    const RegionShape s = SectShapes(shape, RegionShape::FromRect(kStorable));
    const IRect box = s.Box();
    auto storeBox = [&](const IRect &b) {
        (**rgn).rgnSize = int16_t(kHeaderBytes);
        (**rgn).rgnBBox = b.Empty() ? Rect{0, 0, 0, 0} : ToRect(b);
    };
    // Rectangles and the empty shape store only the header.
    if (s.IsRect()) {
        storeBox(box);
        return true;
    }
    std::vector<int16_t> words;
    std::vector<int32_t> inv;
    static const std::vector<int32_t> kNone;
    const std::vector<int32_t> *prev = &kNone;
    int32_t prevBottom = INT32_MIN;
    // Writes a row record holding the columns that differ from the previous row, and writes
    // nothing when none differ.
    auto emitRow = [&](int32_t y, const std::vector<int32_t> &row) {
        XorColumns(*prev, row, inv);
        if (inv.empty()) return;
        words.push_back(int16_t(y));
        for (int32_t x : inv) words.push_back(int16_t(x));
        words.push_back(kRowEnd);
    };
    for (const auto &band : s.bands) {
        // A gap before this band needs a closing row, at the previous band's bottom, that inverts
        // back to empty.
        if (band.top != prevBottom && prev != &kNone) {
            emitRow(prevBottom, kNone);
            prev = &kNone;
        }
        emitRow(band.top, band.xs);
        prev = &band.xs;
        prevBottom = band.bottom;
    }
    // Closes the last band; the final end mark follows. Example: bands [0, 3) {2, 5} and [3, 6)
    // {2, 8} write row 0 with 2 5, row 3 with 5 8, and row 6 with 2 8, each ended by the mark. One
    // more mark ends the data, giving 13 words or 26 bytes after the header.
    emitRow(prevBottom, kNone);
    words.push_back(kRowEnd);
    const size_t bytes = kHeaderBytes + 2 * words.size();
    // Data larger than rgnSize can count leaves the region empty and sets rgnTooBigErr.
    if (bytes > kMaxRegionBytes) {
        storeBox({});
        SetQDError(rgnTooBigErr);
        return false;
    }
    Handle h = reinterpret_cast<Handle>(rgn);
    // The handle is grown when too small but never shrunk, so rgnSize alone tells how much of it
    // is used.
    if (size_t(GetHandleSize(h)) < bytes) {
        SetHandleSize(h, Size(bytes));
        if (MemError() != noErr || size_t(GetHandleSize(h)) < bytes) {
            storeBox({});
            SetQDError(resultNoMemory);
            return false;
        }
    }
    (**rgn).rgnSize = int16_t(bytes);
    (**rgn).rgnBBox = ToRect(box);
    std::memcpy(reinterpret_cast<uint8_t *>(*rgn) + kHeaderBytes, words.data(), 2 * words.size());
    return true;
}

void ShapeSpans(const RegionShape &s, const IRect &rows, SpanSink &sink)
{
    // Emits every row of every band, cut to the rows from rows.top up to rows.bottom. Columns pass
    // through uncut.
    for (const auto &band : s.bands) {
        const int32_t y0 = std::max(band.top, rows.top), y1 = std::min(band.bottom, rows.bottom);
        for (int32_t y = y0; y < y1; ++y)
            for (size_t i = 0; i + 1 < band.xs.size(); i += 2) sink.Span(y, band.xs[i], band.xs[i + 1]);
    }
}

void RegionClipSink::Span(int32_t y, int32_t x0, int32_t x1)
{
    const std::vector<int32_t> *row = shape_.Row(y);
    if (!row) return;
    // i counts the clip columns at or left of x0. Example: a row {0, 4, 6, 10} and the span [2, 8)
    // give i = 1, which is odd, so [2, 4) goes out first and [6, 8) follows from the loop.
    auto it = std::upper_bound(row->begin(), row->end(), x0);
    size_t i = size_t(it - row->begin());
    if (i & 1) {   // x0 inside the span that ends at (*row)[i]
        const int32_t end = std::min(x1, (*row)[i]);
        if (x0 < end) next_.Span(y, x0, end);
        ++i;
    }
    // Each later clip span that starts before x1 is passed on, with its end cut to x1.
    for (; i + 1 < row->size() && (*row)[i] < x1; i += 2) {
        const int32_t a = (*row)[i], b = std::min(x1, (*row)[i + 1]);
        if (a < b) next_.Span(y, a, b);
    }
}

bool ClipShapeOf(GrafPtr port, const IRect &box, RegionShape &shape)
{
    if (!port) return false;
    // A region counts as shaped when its rgnSize exceeds the header. When neither region is
    // shaped, callers keep the rectangular clip and no shape is built.
    const bool visShaped = port->visRgn && *port->visRgn && (**port->visRgn).rgnSize > int16_t(kHeaderBytes);
    const bool clipShaped = port->clipRgn && *port->clipRgn && (**port->clipRgn).rgnSize > int16_t(kHeaderBytes);
    if (!visShaped && !clipShaped) return false;
    // Only the shaped regions are intersected with box; a rectangular one among them is not
    // applied here.
    shape = RegionShape::FromRect(box);
    if (visShaped) shape = SectShapes(shape, ShapeOf(port->visRgn));
    if (clipShaped) shape = SectShapes(shape, ShapeOf(port->clipRgn));
    return true;
}

}  // namespace ridedu::qd

using namespace ridedu::qd;

extern "C" {

RgnHandle NewRgn()
{
    // A header-sized handle with an empty box is the empty region.
    Handle h = NewHandle(sizeof(Region));
    if (!h) {
        SetQDError(resultNoMemory);
        return nullptr;
    }
    SetQDError(noErr);
    RgnHandle rgn = reinterpret_cast<RgnHandle>(h);
    (**rgn).rgnSize = int16_t(kHeaderBytes);
    (**rgn).rgnBBox = Rect{0, 0, 0, 0};
    return rgn;
}

void DisposeRgn(RgnHandle rgn)
{
    if (rgn) DisposeHandle(reinterpret_cast<Handle>(rgn));
}

void CopyRgn(RgnHandle src, RgnHandle dst)
{
    // Copying a region onto itself is skipped.
    if (src != dst) StoreShape(dst, ShapeOf(src));
}
void SetEmptyRgn(RgnHandle rgn) { StoreShape(rgn, {}); }

void SetRectRgn(RgnHandle rgn, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    // IRect takes top, left, bottom, right, hence the reordering of the arguments.
    StoreShape(rgn, RegionShape::FromRect({top, left, bottom, right}));
}

void RectRgn(RgnHandle rgn, const Rect *r)
{
    if (r) StoreShape(rgn, RegionShape::FromRect(ToIRect(*r)));
}

void OffsetRgn(RgnHandle rgn, int16_t dh, int16_t dv) { StoreShape(rgn, OffsetShape(ShapeOf(rgn), dh, dv)); }

void InsetRgn(RgnHandle rgn, int16_t dh, int16_t dv) { StoreShape(rgn, InsetShape(ShapeOf(rgn), dh, dv)); }

// Both operands are decoded before dst is written, so dst may be a or b.
void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst) { StoreShape(dst, SectShapes(ShapeOf(a), ShapeOf(b))); }
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst) { StoreShape(dst, UnionShapes(ShapeOf(a), ShapeOf(b))); }
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst) { StoreShape(dst, DiffShapes(ShapeOf(a), ShapeOf(b))); }
void XorRgn(RgnHandle a, RgnHandle b, RgnHandle dst) { StoreShape(dst, XorShapes(ShapeOf(a), ShapeOf(b))); }

Boolean EmptyRgn(RgnHandle rgn) { return ShapeOf(rgn).bands.empty() ? 1 : 0; }

// Compares the band lists directly, which relies on bands being kept merged.
Boolean EqualRgn(RgnHandle a, RgnHandle b) { return ShapeOf(a).bands == ShapeOf(b).bands ? 1 : 0; }

Boolean PtInRgn(Point pt, RgnHandle rgn) { return ShapeOf(rgn).Contains(pt.h, pt.v) ? 1 : 0; }

Boolean RectInRgn(const Rect *r, RgnHandle rgn)
{
    if (!r) return 0;
    // True when the rectangle and the region share at least one pixel.
    return SectShapes(RegionShape::FromRect(ToIRect(*r)), ShapeOf(rgn)).bands.empty() ? 0 : 1;
}

}  // extern "C"
