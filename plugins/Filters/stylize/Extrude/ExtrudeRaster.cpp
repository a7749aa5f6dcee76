// Extrude's polygon rasteriser: exact area coverage of a polygon over the
// block's box in 1/255 steps, row by row with the even-odd rule, merged
// into the box's colour and opacity.
//
// Each edge is cut where it crosses whole rows and whole columns, so that
// every piece between two crossings lies in one pixel. A piece gives its
// pixel the share lying right of it; the piece that finishes the edge's
// passage through a row (its rightmost) also inverts every pixel right of
// it up to the polygon's right edge. Between a left and a right edge a row
// so ends with 255 inside, 0 outside and the covered share on the border
// pixels. One edge's crossings are made and used before the next edge's.
//
// Only the columns a polygon reaches in each row are walked: right of them
// every inversion comes in pairs and changes nothing. The merge clears the
// coverage it reads, and the compositing the opacity, so the box needs no
// clearing between polygons and blocks.
#include <algorithm>
#include <cstring>

#include "ExtrudeState.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"

namespace {

constexpr int64_t kOne = 65536;
// Crossings this close to a whole column are put on it, and column
// crossings this close to a whole row are left out: they would make
// pieces too small to matter.
constexpr int64_t kSnapColumn = kSnapColumnDistance;
constexpr int64_t kSnapRow = 132;

// Where an edge crosses whole rows and columns is a rounded quotient
// (halves up) in 16.16: along an edge from (x0, y0), dx across and dy > 0
// down, row y at x0 + (2 dx 65536 (y - y0) + dy) / (2 dy) rounded down.
// Such quotients are stepped row after row (or column after column)
// without dividing: SteppedQuotient.

uint8_t *BoxPixel(ExtrudeState &s, int32_t row, int32_t col)
{
    return s.blockBuffer + (int64_t(row) * s.boxWidth + col) * kBoxPixelBytes;
}

}  // namespace

int64_t EdgePointCount(int32_t boxWidth, int32_t boxHeight) { return 3 * int64_t(std::max(boxWidth, boxHeight)); }

namespace {
int64_t PixelBytes(int32_t w, int32_t h) { return (int64_t(w) * h * kBoxPixelBytes + 7) & ~int64_t(7); }
}  // namespace

int64_t BlockBufferBytes(int32_t w, int32_t h) { return PixelBytes(w, h) + int64_t(h) * int64_t(sizeof(RowSpan)); }
int64_t EdgeBufferBytes(int32_t w, int32_t h)
{
    return EdgePointCount(w, h) * int64_t(sizeof(EdgePoint)) + int64_t(h) * int64_t(sizeof(RowSpan));
}

void AttachBlockBuffer(ExtrudeState &s, uint8_t *buffer)
{
    s.blockBuffer = buffer;
    s.boxSpans = buffer ? reinterpret_cast<RowSpan *>(buffer + PixelBytes(s.maxBoxWidth, s.maxBoxHeight)) : nullptr;
}

void clearSolidArea(ExtrudeState &s)
{
    for (int32_t y = 0; y < s.boxHeight; ++y) s.boxSpans[y] = RowSpan{INT32_MAX, INT32_MIN};
}

void clearPolyArea(ExtrudeState &s, const BoxRect &area)
{
    for (int32_t y = area.top; y < area.bottom; ++y) s.faceSpans[y] = RowSpan{INT32_MAX, INT32_MIN};
}

namespace {

// floor(n / d) stepped by floor(step / d) with the remainder carried: a
// run of divisions of an arithmetic sequence without dividing.
class SteppedQuotient {
public:
    SteppedQuotient(int64_t n, int64_t step, int64_t d) : d_(d)
    {
        q_ = FloorDiv(n, d, r_);
        stepQ_ = FloorDiv(step, d, stepR_);
    }
    int64_t value() const { return q_; }
    void Next()
    {
        q_ += stepQ_;
        r_ += stepR_;
        if (r_ >= d_) {
            r_ -= d_;
            ++q_;
        }
    }

private:
    static int64_t FloorDiv(int64_t n, int64_t d, int64_t &rem)
    {
        int64_t q = n / d;
        rem = n % d;
        if (rem < 0) {
            rem += d;
            --q;
        }
        return q;
    }
    int64_t d_, q_ = 0, r_ = 0, stepQ_ = 0, stepR_ = 0;
};

}  // namespace

void PolygonRowSpans(ExtrudeState &s, int32_t ax, int32_t ay, int32_t bx, int32_t by, const BoxRect &area)
{
    if (ay == by) return;  // its ends are the next edges' ends
    if (ay > by) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    const int32_t first = std::max(ay, area.top), last = std::min(by, area.bottom);
    const int64_t dx = int64_t(bx) - ax, dy = int64_t(by) - ay;
    // A margin past the crossings' own rounding and snapping.
    constexpr int64_t kMargin = 512;
    if (first >= last) return;
    SteppedQuotient x(2 * dx * kOne * (first - ay) + dy, 2 * dx * kOne, 2 * dy);
    int64_t upper = int64_t(ax) * kOne + x.value();
    for (int32_t y = first; y < last; ++y) {
        x.Next();
        const int64_t lower = int64_t(ax) * kOne + x.value();
        const int64_t lo = std::min(upper, lower) - kMargin, hi = std::max(upper, lower) + kMargin;
        RowSpan &span = s.faceSpans[y];
        span.start = int32_t(std::clamp<int64_t>(std::min<int64_t>(span.start, lo >> 16), 0, s.boxWidth));
        span.end = int32_t(std::clamp<int64_t>(std::max<int64_t>(span.end, (hi >> 16) + 1), 0, s.boxWidth));
        upper = lower;
    }
}


int32_t EdgeCrossings(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t boxWidth, int32_t boxHeight,
                      EdgePoint *points)
{
    return EdgeCrossingsInRows(ax, ay, bx, by, boxWidth, boxHeight, 0, boxHeight, points);
}

int32_t EdgeCrossingsInRows(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t boxWidth, int32_t boxHeight,
                            int32_t rowFrom, int32_t rowTo, EdgePoint *points)
{
    // Edges that cannot touch the rows: horizontal ones, and those wholly
    // above them, below them or right of the box. Edges left of it still
    // count: they invert the rows to their right.
    rowFrom = std::max(rowFrom, 0);
    rowTo = std::min(rowTo, boxHeight);
    if (ay == by || std::max(ay, by) <= rowFrom || std::min(ay, by) >= rowTo || std::min(ax, bx) >= boxWidth) return 0;
    if (ay > by) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    const int64_t x0 = ax, y0 = ay, dx = int64_t(bx) - ax, dy = int64_t(by) - ay;
    const int64_t right = int64_t(boxWidth) * kOne, top = int64_t(rowFrom) * kOne, bottom = int64_t(rowTo) * kOne;

    // Whole rows from the top of the edge (or of the rows) down; where they
    // meet the edge: x0 + (2 dx 65536 (y - y0) + dy) / (2 dy), rounded down.
    int64_t row = std::max<int64_t>(y0, rowFrom);
    const int64_t lastRow = std::min<int64_t>(by, rowTo);
    SteppedQuotient rowX(2 * dx * kOne * (row - y0) + dy, 2 * dx * kOne, 2 * dy);
    // Whole columns strictly between the ends, from the top end toward the
    // other, inside the box: left of the box only the rightmost piece of a
    // row matters, and it ends at column 0 or in a row crossing. Where
    // whole columns meet the edge only on whole rows none are needed. They
    // meet it at y0 + (2 (c - x0) dy 65536 sign + |dx|) / (2 |dx|), rounded
    // down.
    const int64_t step = dx > 0 ? 1 : -1;
    int64_t col = 0, colCount = 0;
    if (dx != 0 && dy % dx != 0) {
        int64_t lo = dx > 0 ? x0 + 1 : int64_t(bx) + 1, hi = dx > 0 ? int64_t(bx) - 1 : x0 - 1;
        lo = std::max<int64_t>(lo, 0);
        hi = std::min<int64_t>(hi, boxWidth);
        if (lo <= hi) {
            colCount = hi - lo + 1;
            col = dx > 0 ? lo : hi;
        }
    }
    const int64_t across = dx * step;
    SteppedQuotient colY(2 * (col - x0) * step * dy * kOne + across, 2 * dy * kOne, 2 * std::max<int64_t>(across, 1));

    int32_t n = 0;
    int64_t nextColY = colCount ? y0 * kOne + colY.value() : 0;
    while (row <= lastRow || (colCount > 0 && nextColY <= bottom)) {
        const bool takeRow = row <= lastRow && (colCount == 0 || row * kOne < nextColY);
        if (takeRow) {
            int64_t x = x0 * kOne + rowX.value();
            const int64_t whole = FixRnd(x);
            if (mylabs(x - whole) <= kSnapColumn) x = whole;
            if (x <= right) points[n++] = EdgePoint{int32_t(x), int32_t(row * kOne)};
            ++row;
            rowX.Next();
        } else {
            const int64_t y = nextColY;
            if (y >= top && y <= bottom && mylabs(y - FixRnd(y)) > kSnapRow)
                points[n++] = EdgePoint{int32_t(col * kOne), int32_t(y)};
            col += step;
            if (--colCount > 0) {
                colY.Next();
                nextColY = y0 * kOne + colY.value();
            }
        }
    }
    return n;
}

void calcPolyPixels(ExtrudeState &s, const EdgePoint *points, int32_t count, int32_t right)
{
    const int32_t limit = std::min(right, s.boxWidth);
    for (int32_t i = 0; i + 1 < count; ++i) {
        const int64_t x0 = points[i].x, y0 = points[i].y, x1 = points[i + 1].x, y1 = points[i + 1].y;
        const int32_t m = int32_t(std::min(x0, x1) >> 16), row = int32_t(y0 >> 16);
        if (row < 0 || row >= s.boxHeight) continue;
        const bool top = (y0 & 0xFFFF) == 0, bottom = (y1 & 0xFFFF) == 0;
        int64_t f;
        bool closes;
        if (x0 == x1) {
            f = kOne;
            closes = true;
        } else if (top && bottom) {
            f = FixCeil(std::max(x0, x1)) - ((x0 + x1) >> 1);
            closes = true;
        } else if (top) {
            const int64_t e = (mylabs(x0 - x1) * (y1 - y0) + 0x8000) >> 16;
            f = x0 > x1 ? kOne - e / 2 : e / 2;
            closes = x0 > x1;
        } else if (!bottom) {
            f = x0 > x1 ? FixCeil(y0) - ((y0 + y1) >> 1) : ((y0 + y1) >> 1) - (y0 & ~int64_t(0xFFFF));
            closes = false;
        } else {
            const int64_t e = (mylabs(x0 - x1) * (y1 - y0) + 0x8000) >> 16;
            f = x0 > x1 ? e / 2 : kOne - e / 2;
            closes = x0 < x1;
        }
        // Only the row's span is worked: every piece lies in it, unless the
        // span was narrowed to what the block shows.
        const RowSpan span = s.faceSpans[row];
        if (m >= span.start && m < span.end) {
            const int32_t k = int32_t(std::clamp<int64_t>((f * 255) >> 16, 0, 255));
            uint8_t &c = BoxPixel(s, row, m)[kBoxCoverage];
            c = uint8_t(c > k ? c - k : k - c);
        }
        if (closes) {
            const int32_t first = std::max({m + 1, 0, span.start}), last = std::min(limit, span.end);
            uint8_t *p = BoxPixel(s, row, first) + kBoxCoverage;
            for (int32_t x = first; x < last; ++x, p += kBoxPixelBytes) *p = uint8_t(255 - *p);
        }
    }
}

void drawPolyPixels(ExtrudeState &s, const BoxRect &area, const uint8_t face[4])
{
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const int32_t left = std::max(area.left, s.faceSpans[y].start), right = std::min(area.right, s.faceSpans[y].end);
        // A right edge's own pixel lies just outside the polygon's box: it
        // is cleared, not drawn.
        for (int32_t x = std::max(right, left); x < s.faceSpans[y].end; ++x) BoxPixel(s, y, x)[kBoxCoverage] = 0;
        if (right <= left) continue;
        RowSpan &box = s.boxSpans[y];
        box.start = std::min(box.start, left);
        box.end = std::max(box.end, right);
        uint8_t *p = BoxPixel(s, y, left);
        for (int32_t x = left; x < right; ++x, p += kBoxPixelBytes) {
            const unsigned k = p[kBoxCoverage];
            if (k == 0) continue;
            p[kBoxCoverage] = 0;  // clear for the next polygon
            if (k == 255 || p[kBoxAlpha] == 0) {
                std::memcpy(p, face, 4);
                p[kBoxAlpha] = uint8_t(k);
            } else {
                for (int i = 0; i < 4; ++i) p[i] = uint8_t((p[i] * (255 - k) + face[i] * k) >> 8);
                p[kBoxAlpha] = uint8_t(std::min(255u, p[kBoxAlpha] + k));
            }
        }
    }
}

bool EnsureEdgeBuffer(ExtrudeState &s)
{
    if (s.edgePoints) return true;
    const int64_t bytes = EdgeBufferBytes(s.maxBoxWidth, s.maxBoxHeight);
    s.edgePoints = bytes <= INT32_MAX ? reinterpret_cast<EdgePoint *>(NewPtr(Size(bytes))) : nullptr;
    if (!s.edgePoints) {
        const OSErr err = bytes <= INT32_MAX ? MemError() : noErr;
        s.resultCode = err != noErr ? err : resultNoMemory;
        return false;
    }
    s.faceSpans = reinterpret_cast<RowSpan *>(s.edgePoints + EdgePointCount(s.maxBoxWidth, s.maxBoxHeight));
    s.edgeBufferSize = bytes;
    return true;
}

void DrawPolygon(ExtrudeState &s, const Point *points, int32_t n, const uint8_t face[4])
{
    if (n < 2) return;
    BoxRect bbox{points[0].v, points[0].h, points[0].v, points[0].h};
    for (int32_t i = 1; i < n; ++i) {
        bbox.top = std::min<int32_t>(bbox.top, points[i].v);
        bbox.left = std::min<int32_t>(bbox.left, points[i].h);
        bbox.bottom = std::max<int32_t>(bbox.bottom, points[i].v);
        bbox.right = std::max<int32_t>(bbox.right, points[i].h);
    }
    const BoxRect area = limitRect(bbox, BoxRect{0, 0, s.boxHeight, s.boxWidth});
    if (area.bottom <= area.top || area.right <= area.left) return;
    clearPolyArea(s, area);
    for (int32_t i = 0; i < n; ++i) {
        const Point a = points[i], z = points[(i + 1) % n];
        PolygonRowSpans(s, a.h, a.v, z.h, z.v, area);
    }
    // Columns the block does not show are left out: rows do not depend
    // on one another, nor a pixel's coverage on the pixels right of it.
    // Only the rows between the first and the last shown are worked.
    int32_t rowFrom = area.top, rowTo = area.bottom;
    if (s.visible) {
        rowFrom = area.bottom;
        rowTo = area.top;
        for (int32_t y = area.top; y < area.bottom; ++y) {
            const RowSpan cols = VisibleColumns(s, s.bounds.top + y);
            RowSpan &span = s.faceSpans[y];
            span.start = std::max(span.start, cols.start - s.bounds.left);
            span.end = std::min(span.end, cols.end - s.bounds.left);
            if (span.end <= span.start) {
                span = RowSpan{0, 0};
                continue;
            }
            rowFrom = std::min(rowFrom, y);
            rowTo = y + 1;
        }
        if (rowTo <= rowFrom) return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const Point a = points[i], z = points[(i + 1) % n];
        const int32_t count =
            EdgeCrossingsInRows(a.h, a.v, z.h, z.v, s.boxWidth, s.boxHeight, rowFrom, rowTo, s.edgePoints);
        calcPolyPixels(s, s.edgePoints, count, bbox.right);
    }
    drawPolyPixels(s, area, face);
}

bool drawPoly(ExtrudeState &s, PolyHandle poly, const uint8_t face[4])
{
    if (!EnsureEdgeBuffer(s)) return false;
    if (!poly || !*poly) return true;
    DrawPolygon(s, (**poly).polyPoints, PolygonPointCount(*poly), face);
    return true;
}
