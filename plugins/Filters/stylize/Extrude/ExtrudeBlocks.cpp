// One block of Extrude: its colour and level, where it rises to, its front
// face and visible side faces drawn into the block buffer, and the buffer
// composited onto the output. Coordinates are relative to the target and
// 32-bit: on wide targets raised faces lie far beyond 16 bits.
#include <algorithm>
#include <cstring>

#include "ExtrudeSettings.h"
#include "ExtrudeState.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/quickdraw/QuickDraw.h"

namespace {

constexpr int64_t kOne = 65536;
constexpr int32_t kRiseFactor = 0x1A000;  // 1.625

// FixMul without saturation: 64-bit products, rounded to nearest.
int64_t FixMul64(int64_t a, int64_t b) { return (a * b + 0x8000) >> 16; }

// Rows of the band (srcPixels) and of the output (dstPixels), relative to
// the target.
BoxRect BandRows(const ExtrudeState &s)
{
    const FilterRecord *r = s.record;
    return BoxRect{r->srcRect.top - r->targetRect.top, 0, r->srcRect.bottom - r->targetRect.top, s.width};
}
BoxRect OutputRows(const ExtrudeState &s)
{
    const FilterRecord *r = s.record;
    return BoxRect{r->dstRect.top - r->targetRect.top, 0, r->dstRect.bottom - r->targetRect.top, s.width};
}

int32_t SrcColumn(const FilterRecord *r, int16_t planes) { return r->srcColumnStride ? r->srcColumnStride : planes; }
int32_t DstColumn(const FilterRecord *r, int16_t planes) { return r->dstColumnStride ? r->dstColumnStride : planes; }

const uint8_t *SrcAt(const ExtrudeState &s, int32_t row, int32_t col)
{
    const FilterRecord *r = s.record;
    return static_cast<const uint8_t *>(r->srcPixels) +
           int64_t(row - (r->srcRect.top - r->targetRect.top)) * r->srcRowStride + int64_t(col) * SrcColumn(r, s.planes);
}
uint8_t *DstAt(const ExtrudeState &s, int32_t row, int32_t col)
{
    const FilterRecord *r = s.record;
    return static_cast<uint8_t *>(r->dstPixels) +
           int64_t(row - (r->dstRect.top - r->targetRect.top)) * r->dstRowStride + int64_t(col) * DstColumn(r, s.planes);
}

bool Empty(const BoxRect &r) { return r.bottom <= r.top || r.right <= r.left; }

// Fills a rectangle of the output (clipped to it and the target) with
// the colour.
void colorRect(ExtrudeState &s, const BoxRect &rect, const uint8_t colour[4])
{
    const BoxRect area = limitRect(rect, OutputRows(s));
    if (Empty(area)) return;
    const int32_t step = DstColumn(s.record, s.planes);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const RowSpan cols = VisibleColumns(s, y);
        const int32_t left = std::max(area.left, cols.start), right = std::min(area.right, cols.end);
        uint8_t *out = DstAt(s, y, left);
        for (int32_t x = left; x < right; ++x, out += step) std::memcpy(out, colour, size_t(s.planes));
    }
}

// Copies `rows` x `cols` input pixels from (srcTop, srcLeft) to the output
// at (dstTop, dstLeft): only where the input lies in the band and the
// output in the output rectangle, both inside the target.
void copyRect(ExtrudeState &s, int32_t srcTop, int32_t srcLeft, int32_t dstTop, int32_t dstLeft, int32_t rows,
              int32_t cols)
{
    const BoxRect band = BandRows(s), out = OutputRows(s);
    const int32_t y0 = std::max({0, band.top - srcTop, out.top - dstTop});
    const int32_t y1 = std::min({rows, band.bottom - srcTop, out.bottom - dstTop});
    const int32_t x0 = std::max({0, -srcLeft, -dstLeft});
    const int32_t x1 = std::min({cols, s.width - srcLeft, s.width - dstLeft});
    if (y1 <= y0 || x1 <= x0) return;
    const FilterRecord *r = s.record;
    const int32_t inStep = SrcColumn(r, s.planes), outStep = DstColumn(r, s.planes);
    for (int32_t y = y0; y < y1; ++y) {
        const RowSpan cols = VisibleColumns(s, dstTop + y);
        const int32_t left = std::max(x0, cols.start - dstLeft), right = std::min(x1, cols.end - dstLeft);
        if (right <= left) continue;
        const uint8_t *in = SrcAt(s, srcTop + y, srcLeft + left);
        uint8_t *o = DstAt(s, dstTop + y, dstLeft + left);
        if (inStep == s.planes && outStep == s.planes) {
            std::memmove(o, in, size_t(right - left) * size_t(s.planes));
            continue;
        }
        for (int32_t x = left; x < right; ++x, in += inStep, o += outStep) std::memcpy(o, in, size_t(s.planes));
    }
}

// A face moved into box coordinates (16-bit, as a recorded polygon keeps
// them) and drawn.
bool DrawFace(ExtrudeState &s, const Vertex *v, int n, const uint8_t face[4])
{
    if (!EnsureEdgeBuffer(s)) return false;
    Point points[4];
    for (int i = 0; i < n; ++i) points[i] = Point{int16_t(v[i].y - s.bounds.top), int16_t(v[i].x - s.bounds.left)};
    DrawPolygon(s, points, n, face);
    return true;
}

void Shaded(const uint8_t colour[4], Shade shade, unsigned level, uint8_t out[4])
{
    for (int i = 0; i < 4; ++i) out[i] = shade(colour[i], level);
}

}  // namespace

int64_t FixCeil(int64_t x) { return (x + 0xFFFF) & ~int64_t(0xFFFF); }
int64_t FixRnd(int64_t x) { return (x + 0x8000) & ~int64_t(0xFFFF); }

int32_t BlockScale(int32_t depth, int32_t level)
{
    return int32_t(FixMul64(int64_t(depth) * level, kRiseFactor) + kOne);
}

int32_t Project(int32_t v, int32_t c, int32_t s)
{
    return int32_t(c + (FixMul64((int64_t(v) - c) * kOne, s) >> 16));
}

int32_t LargestBox(int32_t size, int32_t depth, int32_t side, bool pyramids)
{
    const int64_t k = FixMul64(kRiseFactor, int64_t(depth) * kOne);
    const int64_t m = (k >> 8) + kOne;
    const int64_t e = pyramids ? (int64_t(size) + side) * 32768 : (int64_t(size) + side / 2) * kOne;
    const int64_t b = (FixMul64(e, m) >> 16) - side / 2 + 2;
    return int32_t(std::max<int64_t>(b, int64_t(size) + 2));
}

uint8_t NextRandomLevel(uint32_t &seed)
{
    seed = seed * 1103515245u + 12345u;
    return uint8_t(seed >> 16);
}

uint8_t ColourLevel(const uint8_t c[4], int16_t planes)
{
    if (planes == 1) return c[0];
    const unsigned grey = (unsigned(c[0]) + c[1] + c[2]) / 3;
    if (planes == 4) return uint8_t((c[3] * grey) >> 8);
    return uint8_t(grey);
}

BoxRect limitRect(const BoxRect &r, const BoxRect &limit)
{
    BoxRect out{std::max(r.top, limit.top), std::max(r.left, limit.left), std::min(r.bottom, limit.bottom),
                std::min(r.right, limit.right)};
    if (Empty(out)) out = BoxRect{0, 0, 0, 0};
    return out;
}

bool offScreen(const BoxRect &box, int32_t width, int32_t height)
{
    return box.left < 0 || box.right > width || box.top < 0 || box.bottom > height;
}

void getRectColor(const ExtrudeState &s, const BoxRect &cells, uint8_t colour[4])
{
    std::memset(colour, 0, 4);
    const BoxRect area = limitRect(cells, BandRows(s));
    if (Empty(area)) return;
    uint64_t sum[4] = {0, 0, 0, 0};
    const int32_t step = SrcColumn(s.record, s.planes);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const uint8_t *in = SrcAt(s, y, area.left);
        for (int32_t x = area.left; x < area.right; ++x, in += step)
            for (int p = 0; p < s.planes; ++p) sum[p] += in[p];
    }
    const uint64_t count = uint64_t(area.bottom - area.top) * uint64_t(area.right - area.left);
    for (int p = 0; p < s.planes; ++p) colour[p] = uint8_t(sum[p] / count);
}

namespace {

// One row of the box onto the output, `planes` colour bytes a pixel; the
// opacity read is cleared for the next block.
template <int kPlanes>
void CompositeRow(uint8_t *p, uint8_t *o, int32_t count, int32_t step, int planes)
{
    const int n = kPlanes ? kPlanes : planes;
    for (int32_t x = 0; x < count; ++x, p += kBoxPixelBytes, o += step) {
        const unsigned a = p[kBoxAlpha];
        if (a == 0) continue;
        p[kBoxAlpha] = 0;
        if (a == 255) {
            for (int i = 0; i < n; ++i) o[i] = p[i];
            continue;
        }
        for (int i = 0; i < n; ++i) o[i] = uint8_t((a * p[i] + (255 - a) * o[i]) >> 8);
    }
}

}  // namespace

void copyShape(ExtrudeState &s)
{
    const BoxRect out = OutputRows(s);
    const BoxRect &b = s.bounds;
    const int32_t step = DstColumn(s.record, s.planes);
    for (int32_t by = 0; by < s.boxHeight; ++by) {
        RowSpan &span = s.boxSpans[by];
        if (span.end <= span.start) continue;
        const int32_t y = b.top + by;
        // Raised faces reach past the target's sides: those columns are
        // skipped (the box is drawn only inside, so this is a safeguard).
        const int32_t x0 = std::max(b.left + span.start, 0), x1 = std::min(b.left + span.end, s.width);
        const bool inside = y >= out.top && y < out.bottom && x1 > x0;
        // The output rows lie far apart: the next row's start is fetched
        // while this one is composited.
        if (by + 1 < s.boxHeight && y + 1 < out.bottom && s.boxSpans[by + 1].end > s.boxSpans[by + 1].start) {
            const int32_t next = std::clamp(b.left + s.boxSpans[by + 1].start, 0, s.width - 1);
            __builtin_prefetch(DstAt(s, y + 1, next), 1);
            __builtin_prefetch(DstAt(s, y + 1, next) + 64, 1);
        }
        if (inside) {
            uint8_t *p = s.blockBuffer + (int64_t(by) * s.boxWidth + (x0 - b.left)) * kBoxPixelBytes;
            uint8_t *o = DstAt(s, y, x0);
            if (s.planes == 3) CompositeRow<3>(p, o, x1 - x0, step, 3);
            else if (s.planes == 1) CompositeRow<1>(p, o, x1 - x0, step, 1);
            else CompositeRow<0>(p, o, x1 - x0, step, s.planes);
        }
        // What was not composited (never, as the box is drawn only inside
        // the output) is cleared all the same.
        if (!inside || x0 - b.left != span.start || x1 - b.left != span.end) {
            uint8_t *row = s.blockBuffer + int64_t(by) * s.boxWidth * kBoxPixelBytes;
            for (int32_t x = span.start; x < span.end; ++x)
                if (!inside || x < x0 - b.left || x >= x1 - b.left) row[x * kBoxPixelBytes + kBoxAlpha] = 0;
        }
        span = RowSpan{INT32_MAX, INT32_MIN};
    }
}

RowSpan VisibleColumns(const ExtrudeState &s, int32_t y)
{
    if (y < s.ownTop || y >= s.ownBottom) return RowSpan{0, 0};
    if (!s.visible) return RowSpan{0, s.width};
    if (y < s.visibleTop || y >= s.visibleBottom) return RowSpan{0, 0};
    return s.visible[y - s.visibleTop];
}

BlockShape ShapeBlock(const ExtrudeState &s, int32_t colX, int32_t rowY, unsigned level)
{
    const int32_t size = s.size, cx = s.width / 2, cy = s.height / 2;
    const int32_t scale = BlockScale(s.depth, int32_t(level));
    BlockShape b{};
    b.colX = colX;
    b.rowY = rowY;
    b.level = level;

    // Where the block rises to, and the box that holds it and its base.
    const bool pyramid = s.type == kExtrudePyramids;
    BoxRect box{rowY, colX, rowY + size, colX + size};
    if (pyramid) {
        b.ax = Project(colX + size / 2, cx, scale);
        b.ay = Project(rowY + size / 2, cy, scale);
        box = BoxRect{std::min(box.top, b.ay), std::min(box.left, b.ax), std::max(box.bottom, b.ay),
                      std::max(box.right, b.ax)};
    } else {
        b.x0 = Project(colX, cx, scale);
        b.y0 = Project(rowY, cy, scale);
        if (s.solid) {
            b.x1 = Project(colX + size, cx, scale);
            b.y1 = Project(rowY + size, cy, scale);
        } else {
            b.x1 = b.x0 + size;
            b.y1 = b.y0 + size;
        }
        box = BoxRect{std::min(box.top, b.y0), std::min(box.left, b.x0), std::max(box.bottom, b.y1),
                      std::max(box.right, b.x1)};
    }
    box.right += 1;
    box.bottom += 1;
    b.box = box;
    b.flat = s.mask && offScreen(box, s.width, s.height);
    if (b.flat) return b;

    const int32_t right = colX + size, bottom = rowY + size;
    auto face = [&b](std::initializer_list<Vertex> v, Shade shade) {
        BlockFace &f = b.faces[b.faceCount++];
        f.n = 0;
        for (const Vertex &p : v) f.v[f.n++] = p;
        f.shade = shade;
    };
    if (pyramid) {
        const Vertex apex{b.ax, b.ay};
        if (colX < b.ax)
            face({{colX, rowY}, {colX, bottom}, apex},
                 [](unsigned c, unsigned l) { return uint8_t(c * (1020 - l) / 1020); });
        if (b.ax < right)
            face({{right, rowY}, apex, {right, bottom}},
                 [](unsigned c, unsigned l) { return uint8_t(c * (640 - l) / 640); });
        if (rowY < b.ay)
            face({apex, {right, rowY}, {colX, rowY}},
                 [](unsigned c, unsigned l) { return uint8_t(std::min(255u, (l + 765) * c / 765)); });
        if (b.ay < bottom)
            face({apex, {colX, bottom}, {right, bottom}},
                 [](unsigned c, unsigned l) { return uint8_t(c * (510 - l) / 510); });
    } else {
        const int32_t x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
        if (colX < x0)
            face({{x0, y0}, {colX, rowY}, {colX, bottom}, {x0, y1}},
                 [](unsigned c, unsigned) { return uint8_t((c * 15) >> 4); });
        if (x1 < right)
            face({{x1, y0}, {x1, y1}, {right, bottom}, {right, rowY}},
                 [](unsigned c, unsigned) { return uint8_t((c * 7) >> 3); });
        if (rowY < y0)
            face({{x0, y0}, {x1, y0}, {right, rowY}, {colX, rowY}},
                 [](unsigned c, unsigned) { return uint8_t(c < 228 ? (c * 9) >> 3 : 255); });
        if (y1 < bottom)
            face({{x0, y1}, {colX, bottom}, {right, bottom}, {x1, y1}},
                 [](unsigned c, unsigned) { return uint8_t((c * 13) >> 4); });
    }
    return b;
}

BoxRect FrontRect(const ExtrudeState &s, const BlockShape &b, const BoxRect &out)
{
    const int32_t size = s.size;
    const BoxRect target{0, 0, s.height, s.width};
    if (!b.flat && s.type == kExtrudePyramids) return BoxRect{0, 0, 0, 0};
    if (!b.flat && s.solid) return limitRect(limitRect(BoxRect{b.y0, b.x0, b.y1, b.x1}, out), target);
    // A copy of the base square (to the front face, or in place): only the
    // rows of the band (the base's own rows inside the target), and only
    // where both ends lie inside the target.
    const int32_t dx = b.flat ? 0 : b.x0 - b.colX, dy = b.flat ? 0 : b.y0 - b.rowY;
    const BoxRect base = limitRect(BoxRect{b.rowY, b.colX, b.rowY + size, b.colX + size}, target);
    if (Empty(base)) return BoxRect{0, 0, 0, 0};
    const BoxRect moved{base.top + dy, base.left + dx, base.bottom + dy, base.right + dx};
    return limitRect(limitRect(moved, out), target);
}

bool DrawBlock(ExtrudeState &s, const BlockShape &b, const uint8_t colour[4])
{
    const int32_t size = s.size, colX = b.colX, rowY = b.rowY;
    if (b.flat) {
        copyRect(s, rowY, colX, rowY, colX, size, size);
        return true;
    }
    const bool pyramid = s.type == kExtrudePyramids;
    if (!pyramid) {
        if (s.solid) colorRect(s, BoxRect{b.y0, b.x0, b.y1, b.x1}, colour);
        else copyRect(s, rowY, colX, b.y0, b.x0, size, size);
    }

    // Only the part of the box that can reach the output is drawn: faces
    // outside it would be dropped anyway, and the rasteriser gives the
    // pixels inside the same coverage however far the polygons reach. Rows
    // the block leaves alone (hidden by later blocks, or another thread's)
    // are left out too.
    BoxRect visible = limitRect(b.box, OutputRows(s));
    visible.top = std::max(visible.top, s.ownTop);
    visible.bottom = std::min(visible.bottom, s.ownBottom);
    if (s.visible) {
        auto hidden = [&s](int32_t y) { return VisibleColumns(s, y).end <= VisibleColumns(s, y).start; };
        while (visible.top < visible.bottom && hidden(visible.top)) ++visible.top;
        while (visible.top < visible.bottom && hidden(visible.bottom - 1)) --visible.bottom;
    }
    if (Empty(visible)) return true;
    s.bounds = visible;
    s.boxWidth = visible.right - visible.left;
    s.boxHeight = visible.bottom - visible.top;
    if (b.box.right - b.box.left > s.maxBoxWidth || b.box.bottom - b.box.top > s.maxBoxHeight) {
        s.resultCode = paramErr;  // prepare's bound holds for every block
        return false;
    }
    clearSolidArea(s);

    uint8_t face[4];
    for (int i = 0; i < b.faceCount; ++i) {
        const BlockFace &f = b.faces[i];
        Shaded(colour, f.shade, b.level, face);
        if (!DrawFace(s, f.v, f.n, face)) return false;
    }
    copyShape(s);
    return true;
}
