// What the QuickDraw sources share: a pixel map as the rasteriser sees it,
// colour matching, inks (what a drawing verb puts into a pixel), the span
// painter and the shape rasterisers. Not part of the public interface.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "ridedu/quickdraw/QuickDraw.h"

namespace ridedu::qd {

// Colours inside the rasteriser: 8 bits per component, the precision of the
// deepest map. A 16-bit component keeps its high byte.
struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb8 &, const Rgb8 &) = default;
};
inline Rgb8 ToRgb8(const RGBColor &c) { return {uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8)}; }
inline RGBColor ToRGBColor(Rgb8 c) { return {uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)}; }
inline bool IsWhite(Rgb8 c) { return c.r == 255 && c.g == 255 && c.b == 255; }
inline Rgb8 Complement(Rgb8 c) { return {uint8_t(255 - c.r), uint8_t(255 - c.g), uint8_t(255 - c.b)}; }
inline uint32_t PackRgb(Rgb8 c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }
inline Rgb8 UnpackRgb(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Rectangles with 32-bit sides, so that offsets and insets cannot wrap.
struct IRect {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    bool Empty() const { return bottom <= top || right <= left; }
};
inline IRect ToIRect(const Rect &r) { return {r.top, r.left, r.bottom, r.right}; }
inline IRect Intersect(const IRect &a, const IRect &b)
{
    IRect r{a.top > b.top ? a.top : b.top, a.left > b.left ? a.left : b.left,
            a.bottom < b.bottom ? a.bottom : b.bottom, a.right < b.right ? a.right : b.right};
    if (r.Empty()) r = IRect{};
    return r;
}
inline int16_t Clamp16(int64_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
inline Rect ToRect(const IRect &r) { return {Clamp16(r.top), Clamp16(r.left), Clamp16(r.bottom), Clamp16(r.right)}; }

// A pixel map: pixel (x, y) in local coordinates lives at row y - top,
// column x - left. Depth 1, 2, 4, 8 (indexed) or 32 (xRGB).
struct Surface {
    uint8_t *base = nullptr;
    int32_t rowBytes = 0;
    IRect bounds{};
    int depth = 0;
    CTabHandle table = nullptr;

    bool Valid() const { return base != nullptr && depth != 0 && !bounds.Empty(); }
    uint8_t *Row(int32_t y) const { return base + ptrdiff_t(y - bounds.top) * rowBytes; }
    uint32_t Get(int32_t x, int32_t y) const
    {
        const uint8_t *row = Row(y);
        const int32_t c = x - bounds.left;
        switch (depth) {
        case 32: {
            const uint8_t *p = row + 4 * ptrdiff_t(c);
            return (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        }
        case 8:
            return row[c];
        default: {
            const int perByte = 8 / depth;
            const int shift = 8 - depth - (c % perByte) * depth;
            return (row[c / perByte] >> shift) & ((1u << depth) - 1);
        }
        }
    }
    void Set(int32_t x, int32_t y, uint32_t v) const
    {
        uint8_t *row = Row(y);
        const int32_t c = x - bounds.left;
        switch (depth) {
        case 32: {
            uint8_t *p = row + 4 * ptrdiff_t(c);
            p[0] = 0;
            p[1] = uint8_t(v >> 16);
            p[2] = uint8_t(v >> 8);
            p[3] = uint8_t(v);
            break;
        }
        case 8:
            row[c] = uint8_t(v);
            break;
        default: {
            const int perByte = 8 / depth;
            const int shift = 8 - depth - (c % perByte) * depth;
            const uint8_t mask = uint8_t(((1u << depth) - 1) << shift);
            uint8_t &b = row[c / perByte];
            b = uint8_t((b & ~mask) | ((v << shift) & mask));
            break;
        }
        }
    }
};

// Reads a BitMap, or a PixMap when rowBytes has the flag 0x8000. False when
// the map has no pixels or a depth the rasteriser does not handle.
bool SurfaceFromBitMap(const BitMap *bm, Surface &s);
// The pixel value that inverts v (all colour bits flipped).
inline uint32_t InvertPixel(int depth, uint32_t v) { return depth == 32 ? (v ^ 0x00FFFFFFu) : (v ^ ((1u << depth) - 1)); }

// The standard colours of an indexed depth (1, 2, 4 or 8).
int StandardPalette(int depth, std::array<RGBColor, 256> &colors);

// Colours of one map's pixel values, and the pixel value nearest to a
// colour. Built per operation, so a colour table edited between calls is
// always seen as it is.
class ColorMatcher {
public:
    explicit ColorMatcher(const Surface &s);
    uint32_t PixelFor(Rgb8 c);
    Rgb8 ColorOf(uint32_t pixel) const { return depth_ == 32 ? UnpackRgb(pixel) : palette_[pixel & 0xFF]; }

private:
    static constexpr size_t kCacheSize = 4096;
    int depth_ = 32;
    std::array<Rgb8, 256> palette_{};
    std::vector<uint8_t> candidates_;  // pixel values present in the table
    // Recent answers, direct-mapped by colour: bounded however many colours
    // an operation meets.
    std::vector<uint32_t> cacheKeys_;
    std::vector<uint8_t> cacheValues_;
};

// Port helpers.
Surface PortSurface(GrafPtr port);
// bounds, portRect, visRgn and clipRgn together.
IRect PortClip(GrafPtr port);
IRect RgnBox(RgnHandle rgn);
void SyncPortPixMap(GrafPtr port);
void SetQDError(OSErr err);
bool IsOpenPort(GrafPtr port);

// What a drawing verb puts into each pixel of its shape.
enum class InkOp { Copy, Or, Xor, Bic };

// The arithmetic transfer modes (and transparent and hilite), which
// combine the source colour with the colour already in the pixel.
enum class Arith : uint8_t { None, Blend, AddPin, AddOver, SubPin, SubOver, AddMax, AdMin, Hilite, Transparent };
// The mode's arithmetic part (the dither flag ignored); None for the
// boolean modes.
Arith ArithOf(int16_t mode);
struct ArithColors {
    RGBColor op{0, 0, 0};          // blend weights, addPin and subPin limits
    Rgb8 hilite{255, 255, 153};
    Rgb8 bg{255, 255, 255};
};
ArithColors PortArithColors(GrafPtr port);
// The colour a pixel of colour `dst` takes under source colour `src`.
// keep is set when the pixel stays as it is (transparent over the
// background colour, hilite where the source is background or the pixel
// is neither background nor hilite).
Rgb8 ArithResult(Arith a, const ArithColors &k, Rgb8 src, Rgb8 dst, bool &keep);
struct Ink {
    enum class Kind { Pattern, Colors, Invert } kind = Kind::Pattern;
    Pattern pat{};                 // Pattern: bit 1 = foreground
    std::vector<Rgb8> colors;      // Colors: w x h cells, rows first
    int w = 0, h = 0;
    InkOp op = InkOp::Copy;
    bool invertSource = false;     // the not... modes
    Arith arith = Arith::None;     // when set, op and invertSource are unused
    ArithColors arithColors{};
    Rgb8 fg{0, 0, 0}, bg{255, 255, 255};
};
Ink PatternInk(GrafPtr port, const Pattern &pat, int16_t mode);
// A PixPat of type 0 gives a pattern ink; other types their colours.
Ink PixPatInk(GrafPtr port, PixPatHandle pp, const Pattern &fallback, int16_t mode);
Ink InvertInk();
// Expanded xRGB cells of a colour pattern; false for type 0 or bad data.
bool PixPatColors(PixPatHandle pp, std::vector<Rgb8> &cells, int &w, int &h);

// Receives the spans of a shape: row y, columns [x0, x1).
class SpanSink {
public:
    virtual ~SpanSink() = default;
    virtual void Span(int32_t y, int32_t x0, int32_t x1) = 0;
};

struct RegionShape;

// Passes on the parts of spans that lie in a shape.
class RegionClipSink : public SpanSink {
public:
    RegionClipSink(const RegionShape &shape, SpanSink &next) : shape_(shape), next_(next) {}
    void Span(int32_t y, int32_t x0, int32_t x1) override;

private:
    const RegionShape &shape_;
    SpanSink &next_;
};

// Puts an ink into the spans it receives, clipped to a rectangle.
class Painter : public SpanSink {
public:
    Painter(const Surface &s, const IRect &clip, const Ink &ink);
    void Span(int32_t y, int32_t x0, int32_t x1) override;
    const IRect &Clip() const { return clip_; }

private:
    void ArithSpan(int32_t y, int32_t x0, int32_t x1);

    Surface s_;
    IRect clip_;
    const Ink &ink_;
    ColorMatcher matcher_;
    uint32_t fgPix_ = 0, bgPix_ = 0;
    std::vector<uint32_t> cellPix_;
    std::vector<uint8_t> cellSet_;
};

// A region's shape: bands of rows [top, bottom), ascending and apart or
// touching, each with its spans as ascending columns [xs[0], xs[1]),
// [xs[2], xs[3]) ... that neither overlap nor touch. Touching bands differ.
struct RegionShape {
    struct Band {
        int32_t top, bottom;
        std::vector<int32_t> xs;
        friend bool operator==(const Band &, const Band &) = default;
    };
    std::vector<Band> bands;

    static RegionShape FromRect(const IRect &r);
    IRect Box() const;
    bool IsRect() const;   // empty, or one rectangle
    const std::vector<int32_t> *Row(int32_t y) const;   // null: row y is empty
    bool Contains(int32_t x, int32_t y) const;
};
RegionShape UnionShapes(const RegionShape &a, const RegionShape &b);
RegionShape SectShapes(const RegionShape &a, const RegionShape &b);
RegionShape DiffShapes(const RegionShape &a, const RegionShape &b);
RegionShape XorShapes(const RegionShape &a, const RegionShape &b);
RegionShape OffsetShape(const RegionShape &s, int32_t dh, int32_t dv);
// Each span shrunk by dh at both ends, each column by dv at both ends;
// negative values grow the shape.
RegionShape InsetShape(const RegionShape &s, int32_t dh, int32_t dv);
// The shape with every column and row edge mapped (both maps ascending).
RegionShape MapShape(const RegionShape &s, const std::function<int32_t(int32_t)> &mapX,
                     const std::function<int32_t(int32_t)> &mapY);
// A region as stored (rgnSize bytes from the header on; words big-endian
// in pictures, native in handles). False when the data is not a region.
bool ParseRegion(const uint8_t *data, size_t size, bool bigEndian, RegionShape &out);
// A handle's shape; data that is not a region reads as its bounding box.
RegionShape ShapeOf(RgnHandle rgn);
// Stores a shape in the classic layout. A shape whose data would pass
// rgnSize's 32767 bytes leaves the region empty with QDError rgnTooBigErr.
bool StoreShape(RgnHandle rgn, const RegionShape &shape);
// The visible and clip regions of the port within `box`, when either is
// not a rectangle; false when both are (PortClip then says it all).
bool ClipShapeOf(GrafPtr port, const IRect &box, RegionShape &shape);

// Shape rasterisers. Each sends the spans of its shape, for rows inside
// `rows` only (their columns are clipped by the sink).
void RectSpans(const IRect &r, const IRect &rows, SpanSink &sink);
void FrameRectSpans(const IRect &r, int32_t penW, int32_t penH, const IRect &rows, SpanSink &sink);
void OvalSpans(const IRect &r, const IRect &rows, SpanSink &sink);
void FrameOvalSpans(const IRect &r, int32_t penW, int32_t penH, const IRect &rows, SpanSink &sink);
void RoundRectSpans(const IRect &r, int32_t ovalW, int32_t ovalH, const IRect &rows, SpanSink &sink);
void FrameRoundRectSpans(const IRect &r, int32_t ovalW, int32_t ovalH, int32_t penW, int32_t penH,
                         const IRect &rows, SpanSink &sink);
void ArcSpans(const IRect &r, int32_t startAngle, int32_t arcAngle, bool frame, int32_t penW, int32_t penH,
              const IRect &rows, SpanSink &sink);
void LineSpans(Point from, Point to, int32_t penW, int32_t penH, const IRect &rows, SpanSink &sink);
void PolygonSpans(const Point *points, int32_t count, const IRect &rows, SpanSink &sink);
void ShapeSpans(const RegionShape &s, const IRect &rows, SpanSink &sink);

// The wedge test behind arcs and PtToAngle: angles in half degrees,
// clockwise from 12 o'clock, relative to a w x h rectangle; (x, y) is a
// position relative to the centre in any scale shared by both axes, y down.
bool AngleLess(int64_t x, int64_t y, int32_t w, int32_t h, int32_t halfDegrees);

// Big-endian reads from resource bytes; callers check Has() first.
class BytesIn {
public:
    BytesIn(const uint8_t *p, size_t n) : p_(p), n_(p ? n : 0) {}
    bool Has(size_t at, size_t len) const { return at <= n_ && len <= n_ - at; }
    size_t Size() const { return n_; }
    const uint8_t *At(size_t at) const { return p_ + at; }
    uint16_t U16(size_t at) const { return uint16_t((p_[at] << 8) | p_[at + 1]); }
    int16_t S16(size_t at) const { return int16_t(U16(at)); }
    uint32_t U32(size_t at) const { return (uint32_t(U16(at)) << 16) | U16(at + 2); }
    Rect RectAt(size_t at) const { return {S16(at), S16(at + 2), S16(at + 4), S16(at + 6)}; }

private:
    const uint8_t *p_;
    size_t n_;
};

// CopyBits and CopyMask, with the destination further limited to `limit`
// (in the destination's coordinates) when it is given.
void CopyPixels(const BitMap *srcBits, const BitMap *dstBits, const Rect *srcRect, const Rect *dstRect,
                int16_t mode, RgnHandle maskRgn, const BitMap *maskBits, const Rect *maskRect, const IRect *limit);
// The source pixels CopyPixels takes along one axis for destination index
// i of dstLen, the source being srcLen long from srcStart:
// [*first, *first + *count).
void SourceSpan(int32_t srcStart, int32_t srcLen, int32_t dstLen, int32_t i, int32_t *first, int32_t *count);

// Adds the line from -> to to the polygon the port is recording, if any.
void RecordPolygonLine(GrafPtr port, Point from, Point to);

// DrawText with the text stretched across by num / den (both positive):
// every glyph and advance of the port's font at its size, widened or
// narrowed about the pen; the pen moves by the stretched width.
void DrawTextStretched(const uint8_t *text, int32_t count, int32_t num, int32_t den);

}  // namespace ridedu::qd
