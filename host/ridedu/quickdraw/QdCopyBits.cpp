// CopyBits, CopyMask and ScrollRect.
//
// Each rectangle is in its own map's bounds coordinates. Each axis maps on
// its own: a reduction by a whole factor averages every block of source
// pixels (rounded to nearest), any other scale takes the source pixel
// under the centre of the destination pixel (nearest neighbour, so an
// enlargement by a whole factor repeats each pixel exactly). 1-bit sources
// take the current port's foreground colour for set bits and background
// colour for clear ones; indexed pixels are looked up in their table, and
// colours are matched to the destination's table. Destination pixels whose
// source lies outside the source map are left alone.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ridedu/quickdraw/QdInternal.h"

using namespace ridedu::qd;

namespace {

struct Axis {
    std::vector<int32_t> start;  // first source index for each destination index
    int32_t count = 1;           // source indices per destination index
};

// The source index under the centre of destination index i.
int32_t Nearest(int32_t srcStart, int32_t srcLen, int32_t dstLen, int32_t i)
{
    return srcStart + int32_t((int64_t(2 * i + 1) * srcLen) / (2 * int64_t(dstLen)));
}

// Averaged blocks for a reduction by a whole factor.
bool WholeReduction(int32_t srcLen, int32_t dstLen) { return srcLen > dstLen && srcLen % dstLen == 0; }

Axis NearestAxis(int32_t srcStart, int32_t srcLen, int32_t dstLen)
{
    Axis a;
    a.start.resize(size_t(dstLen));
    for (int32_t i = 0; i < dstLen; ++i) a.start[size_t(i)] = Nearest(srcStart, srcLen, dstLen, i);
    return a;
}

Axis MapAxis(int32_t srcStart, int32_t srcLen, int32_t dstLen)
{
    if (!WholeReduction(srcLen, dstLen)) return NearestAxis(srcStart, srcLen, dstLen);
    Axis a;
    a.start.resize(size_t(dstLen));
    a.count = srcLen / dstLen;
    for (int32_t i = 0; i < dstLen; ++i) a.start[size_t(i)] = srcStart + i * a.count;
    return a;
}

bool Overlaps(const Surface &a, const Surface &b)
{
    const uint8_t *a0 = a.base, *a1 = a.base + ptrdiff_t(a.rowBytes) * (a.bounds.bottom - a.bounds.top);
    const uint8_t *b0 = b.base, *b1 = b.base + ptrdiff_t(b.rowBytes) * (b.bounds.bottom - b.bounds.top);
    return a0 < b1 && b0 < a1;
}

// Rows [top, bottom) of s copied aside, so that a copy within one map
// reads the pixels as they were before it began.
Surface Snapshot(const Surface &s, int32_t top, int32_t bottom, std::vector<uint8_t> &store)
{
    top = std::max(top, s.bounds.top);
    bottom = std::min(bottom, s.bounds.bottom);
    Surface c = s;
    if (top >= bottom) return c;
    store.assign(s.Row(top), s.Row(top) + ptrdiff_t(s.rowBytes) * (bottom - top));
    c.base = store.data();
    c.bounds.top = top;
    c.bounds.bottom = bottom;
    return c;
}

struct Transfer {
    InkOp op = InkOp::Copy;
    bool invert = false;
    Arith arith = Arith::None;   // transparent, hilite and the arithmetic modes
};

Transfer TransferOf(int16_t mode)
{
    Transfer t;
    if (mode >= ditherCopy) mode = int16_t(mode & (ditherCopy - 1));
    if (mode >= 0 && mode <= 15) {
        t.op = InkOp(mode & 3);
        t.invert = (mode & 4) != 0;
    } else {
        t.arith = ArithOf(mode);
    }
    return t;
}

}  // namespace

namespace ridedu::qd {

void SourceSpan(int32_t srcStart, int32_t srcLen, int32_t dstLen, int32_t i, int32_t *first, int32_t *count)
{
    if (WholeReduction(srcLen, dstLen)) {
        *count = srcLen / dstLen;
        *first = srcStart + i * *count;
    } else {
        *count = 1;
        *first = Nearest(srcStart, srcLen, dstLen, i);
    }
}

void CopyPixels(const BitMap *srcBits, const BitMap *dstBits, const Rect *srcRect, const Rect *dstRect,
                int16_t mode, RgnHandle maskRgn, const BitMap *maskBits, const Rect *maskRect, const IRect *limit)
{
    if (!srcRect || !dstRect) return;
    Surface s, d, m;
    if (!SurfaceFromBitMap(srcBits, s) || !SurfaceFromBitMap(dstBits, d)) return;
    const IRect sr = ToIRect(*srcRect), dr = ToIRect(*dstRect);
    if (sr.Empty() || dr.Empty()) return;
    const bool useMask = maskBits != nullptr;
    IRect mr{};
    if (useMask) {
        if (!maskRect || !SurfaceFromBitMap(maskBits, m)) return;
        mr = ToIRect(*maskRect);
        if (mr.Empty()) return;
    }

    GrafPtr port = ::qd.thePort;
    IRect clip = Intersect(dr, d.bounds);
    if (port && (dstBits == &port->portBits || dstBits->baseAddr == port->portBits.baseAddr))
        clip = Intersect(clip, PortClip(port));
    if (maskRgn && *maskRgn) clip = Intersect(clip, ToIRect((**maskRgn).rgnBBox));
    if (limit) clip = Intersect(clip, *limit);
    if (clip.Empty()) return;

    // Clip and mask regions that are not rectangles: the destination
    // pixels are taken row by row, span by span.
    RegionShape shape;
    bool shaped = false;
    if (port && (dstBits == &port->portBits || dstBits->baseAddr == port->portBits.baseAddr))
        shaped = ClipShapeOf(port, clip, shape);
    if (maskRgn && *maskRgn && (**maskRgn).rgnSize > int16_t(sizeof(Region))) {
        shape = SectShapes(shaped ? shape : RegionShape::FromRect(clip), ShapeOf(maskRgn));
        shaped = true;
    }
    // Calls fn(x0, x1) for each run of row y to be drawn.
    auto runs = [&](int32_t y, auto &&fn) {
        if (!shaped) return fn(clip.left, clip.right);
        const std::vector<int32_t> *row = shape.Row(y);
        if (!row) return;
        for (size_t i = 0; i + 1 < row->size(); i += 2) {
            const int32_t a = std::max((*row)[i], clip.left), b = std::min((*row)[i + 1], clip.right);
            if (a < b) fn(a, b);
        }
    };

    const int32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    const Axis ax = MapAxis(sr.left, sr.right - sr.left, dw);
    const Axis ay = MapAxis(sr.top, sr.bottom - sr.top, dh);
    Axis mx, my;
    if (useMask) {
        mx = NearestAxis(mr.left, mr.right - mr.left, dw);
        my = NearestAxis(mr.top, mr.bottom - mr.top, dh);
    }

    std::vector<uint8_t> store;
    if (Overlaps(s, d)) s = Snapshot(s, sr.top, sr.bottom, store);

    const Transfer t = TransferOf(mode);
    const Rgb8 fg = port ? ToRgb8(port->rgbFgColor) : Rgb8{0, 0, 0};
    const Rgb8 bg = port ? ToRgb8(port->rgbBkColor) : Rgb8{255, 255, 255};
    const ArithColors arithColors = port ? PortArithColors(port) : ArithColors{};

    // Unscaled copy between 32-bit maps: whole rows at a time.
    if (s.depth == 32 && d.depth == 32 && ax.count == 1 && ay.count == 1 && t.op == InkOp::Copy && !t.invert &&
        t.arith == Arith::None && !useMask && sr.right - sr.left == dw && sr.bottom - sr.top == dh) {
        const int32_t dx = sr.left - dr.left, dy = sr.top - dr.top;
        IRect c = Intersect(clip, IRect{s.bounds.top - dy, s.bounds.left - dx, s.bounds.bottom - dy, s.bounds.right - dx});
        for (int32_t y = c.top; y < c.bottom; ++y)
            runs(y, [&](int32_t x0, int32_t x1) {
                x0 = std::max(x0, c.left);
                x1 = std::min(x1, c.right);
                if (x0 < x1)
                    std::memmove(d.Row(y) + 4 * ptrdiff_t(x0 - d.bounds.left),
                                 s.Row(y + dy) + 4 * ptrdiff_t(x0 + dx - s.bounds.left), 4 * size_t(x1 - x0));
            });
        return;
    }

    // Scaled source copy between 32-bit maps: the same nearest pixels and
    // rounded block means as below, without the per-pixel colour lookups.
    if (s.depth == 32 && d.depth == 32 && t.op == InkOp::Copy && !t.invert && t.arith == Arith::None && !useMask) {
        const int32_t cx = ax.count, cy = ay.count, n32 = cx * cy;
        for (int32_t y = clip.top; y < clip.bottom; ++y) {
            const int32_t sy = ay.start[size_t(y - dr.top)];
            if (sy < s.bounds.top || sy + cy > s.bounds.bottom) continue;
            runs(y, [&](int32_t x0, int32_t x1) {
            uint8_t *out = d.Row(y) + 4 * ptrdiff_t(x0 - d.bounds.left);
            for (int32_t x = x0; x < x1; ++x, out += 4) {
                const int32_t sx = ax.start[size_t(x - dr.left)];
                if (sx < s.bounds.left || sx + cx > s.bounds.right) continue;
                if (n32 == 1) {
                    const uint8_t *p = s.Row(sy) + 4 * ptrdiff_t(sx - s.bounds.left);
                    out[0] = 0;
                    out[1] = p[1];
                    out[2] = p[2];
                    out[3] = p[3];
                    continue;
                }
                uint32_t r = 0, g = 0, b = 0;
                for (int32_t yy = sy; yy < sy + cy; ++yy) {
                    const uint8_t *p = s.Row(yy) + 4 * ptrdiff_t(sx - s.bounds.left);
                    for (int32_t k = 0; k < cx; ++k, p += 4) {
                        r += p[1];
                        g += p[2];
                        b += p[3];
                    }
                }
                const uint32_t half = uint32_t(n32 / 2), div = uint32_t(n32);
                out[0] = 0;
                out[1] = uint8_t((r + half) / div);
                out[2] = uint8_t((g + half) / div);
                out[3] = uint8_t((b + half) / div);
            }
            });
        }
        return;
    }

    ColorMatcher srcColors(s), dstColors(d), maskColors(useMask ? m : s);
    const uint32_t bgPix = dstColors.PixelFor(bg);
    const int32_t n = ax.count * ay.count;
    for (int32_t y = clip.top; y < clip.bottom; ++y) {
        const int32_t j = y - dr.top;
        const int32_t sy = ay.start[size_t(j)];
        if (sy < s.bounds.top || sy + ay.count > s.bounds.bottom) continue;
        runs(y, [&](int32_t x0, int32_t x1) {
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t i = x - dr.left;
            if (useMask) {
                const int32_t mxi = mx.start[size_t(i)], myi = my.start[size_t(j)];
                if (mxi < m.bounds.left || mxi >= m.bounds.right || myi < m.bounds.top || myi >= m.bounds.bottom)
                    continue;
                if (IsWhite(maskColors.ColorOf(m.Get(mxi, myi)))) continue;
            }
            const int32_t sx = ax.start[size_t(i)];
            if (sx < s.bounds.left || sx + ax.count > s.bounds.right) continue;
            uint32_t r = 0, g = 0, b = 0;
            bool set = false;
            for (int32_t yy = sy; yy < sy + ay.count; ++yy)
                for (int32_t xx = sx; xx < sx + ax.count; ++xx) {
                    const uint32_t v = s.Get(xx, yy);
                    Rgb8 c;
                    if (s.depth == 1) {
                        const bool bit = (v != 0) != t.invert;
                        c = bit ? fg : bg;
                        set = set || bit;
                    } else {
                        c = srcColors.ColorOf(v);
                        if (t.invert) c = Complement(c);
                        set = set || !IsWhite(c);
                    }
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            const Rgb8 c{uint8_t((r + uint32_t(n / 2)) / uint32_t(n)), uint8_t((g + uint32_t(n / 2)) / uint32_t(n)),
                         uint8_t((b + uint32_t(n / 2)) / uint32_t(n))};
            if (t.arith != Arith::None) {
                bool keep = false;
                const Rgb8 out = ArithResult(t.arith, arithColors, c, dstColors.ColorOf(d.Get(x, y)), keep);
                if (!keep) d.Set(x, y, dstColors.PixelFor(out));
                continue;
            }
            switch (t.op) {
            case InkOp::Copy: d.Set(x, y, dstColors.PixelFor(c)); break;
            case InkOp::Or: if (set) d.Set(x, y, dstColors.PixelFor(c)); break;
            case InkOp::Xor: if (set) d.Set(x, y, InvertPixel(d.depth, d.Get(x, y))); break;
            case InkOp::Bic: if (set) d.Set(x, y, bgPix); break;
            }
        }
        });
    }
}

}  // namespace ridedu::qd

extern "C" {

void CopyBits(const BitMap *srcBits, const BitMap *dstBits, const Rect *srcRect, const Rect *dstRect,
              int16_t mode, RgnHandle maskRgn)
{
    CopyPixels(srcBits, dstBits, srcRect, dstRect, mode, maskRgn, nullptr, nullptr, nullptr);
}

// Source copy of the pixels whose mask pixel is set (not white).
void CopyMask(const BitMap *srcBits, const BitMap *maskBits, const BitMap *dstBits, const Rect *srcRect,
              const Rect *maskRect, const Rect *dstRect)
{
    if (!maskBits) return CopyPixels(srcBits, dstBits, srcRect, dstRect, srcCopy, nullptr, nullptr, nullptr, nullptr);
    CopyPixels(srcBits, dstBits, srcRect, dstRect, srcCopy, nullptr, maskBits, maskRect, nullptr);
}

// Moves the pixels inside r (and the port's clip) by (dh, dv) and erases
// what they leave behind; updateRgn gets the box of the erased part.
void ScrollRect(const Rect *r, int16_t dh, int16_t dv, RgnHandle updateRgn)
{
    GrafPtr port = ::qd.thePort;
    if (updateRgn) SetEmptyRgn(updateRgn);
    if (!port || !r) return;
    const IRect area = Intersect(ToIRect(*r), PortClip(port));
    if (area.Empty() || (!dh && !dv)) return;
    const IRect moved = Intersect(area, IRect{area.top + dv, area.left + dh, area.bottom + dv, area.right + dh});
    if (!moved.Empty()) {
        const Rect dst = ToRect(moved);
        const Rect src = ToRect(IRect{moved.top - dv, moved.left - dh, moved.bottom - dv, moved.right - dh});
        const RGBColor fg = port->rgbFgColor, bk = port->rgbBkColor;
        // Copy pixels as they are, whatever the colours.
        port->rgbFgColor = {0, 0, 0};
        port->rgbBkColor = {0xFFFF, 0xFFFF, 0xFFFF};
        CopyBits(&port->portBits, &port->portBits, &src, &dst, srcCopy, nullptr);
        port->rgbFgColor = fg;
        port->rgbBkColor = bk;
    }
    // The uncovered strips: rows above or below, columns left or right.
    IRect rows = area, cols = area;
    if (moved.Empty()) {
        cols = {};
    } else {
        if (dv > 0) rows.bottom = moved.top;
        else if (dv < 0) rows.top = moved.bottom;
        else rows = {};
        if (dh > 0) cols.right = moved.left;
        else if (dh < 0) cols.left = moved.right;
        else cols = {};
    }
    IRect box{};
    for (const IRect &strip : {rows, cols}) {
        if (strip.Empty()) continue;
        const Rect e = ToRect(strip);
        EraseRect(&e);
        box = box.Empty() ? strip
                          : IRect{std::min(box.top, strip.top), std::min(box.left, strip.left),
                                  std::max(box.bottom, strip.bottom), std::max(box.right, strip.right)};
    }
    if (updateRgn && !box.Empty()) {
        const Rect b = ToRect(box);
        RectRgn(updateRgn, &b);
    }
}

}  // extern "C"
