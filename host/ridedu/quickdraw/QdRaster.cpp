// The rasteriser: inks and the span painter, and the spans of rectangles,
// ovals, round rectangles, arcs, pen lines and polygons. Integer-only:
// every shape is decided by exact tests on pixel centres, so results are
// symmetric and repeat exactly.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ridedu/quickdraw/QdInternal.h"

namespace ridedu::qd {

namespace {

// sin(k/2 degrees) * 2^30 for k = 0 .. 180.
constexpr int64_t kSinHalfDegree[181] = {
    0, 9370046, 18739379, 28107284, 37473049, 46835961,
    56195305, 65550370, 74900443, 84244813, 93582766, 102913593,
    112236583, 121551025, 130856211, 140151432, 149435979, 158709147,
    167970228, 177218517, 186453311, 195673906, 204879599, 214069690,
    223243478, 232400266, 241539355, 250660051, 259761657, 268843482,
    277904834, 286945021, 295963357, 304959154, 313931728, 322880394,
    331804471, 340703281, 349576144, 358422386, 367241333, 376032312,
    384794656, 393527696, 402230767, 410903207, 419544355, 428153553,
    436730145, 445273479, 453782903, 462257770, 470697435, 479101254,
    487468587, 495798798, 504091252, 512345318, 520560366, 528735772,
    536870912, 544965168, 553017922, 561028562, 568996477, 576921062,
    584801711, 592637825, 600428808, 608174066, 615873009, 623525051,
    631129609, 638686104, 646193961, 653652607, 661061475, 668420001,
    675727625, 682983788, 690187940, 697339532, 704438018, 711482859,
    718473518, 725409462, 732290163, 739115098, 745883746, 752595592,
    759250125, 765846838, 772385229, 778864800, 785285058, 791645512,
    797945680, 804185082, 810363241, 816479688, 822533958, 828525588,
    834454122, 840319110, 846120104, 851856663, 857528349, 863134732,
    868675383, 874149882, 879557810, 884898757, 890172315, 895378084,
    900515665, 905584669, 910584710, 915515405, 920376381, 925167266,
    929887697, 934537312, 939115760, 943622690, 948057759, 952420630,
    956710970, 960928454, 965072759, 969143570, 973140576, 977063475,
    980911966, 984685757, 988384560, 992008094, 995556083, 999028257,
    1002424350, 1005744105, 1008987269, 1012153594, 1015242840, 1018254771,
    1021189159, 1024045778, 1026824413, 1029524851, 1032146887, 1034690320,
    1037154959, 1039540613, 1041847103, 1044074252, 1046221891, 1048289855,
    1050277989, 1052186140, 1054014162, 1055761918, 1057429273, 1059016101,
    1060522280, 1061947697, 1063292242, 1064555814, 1065738315, 1066839657,
    1067859754, 1068798530, 1069655912, 1070431836, 1071126243, 1071739079,
    1072270298, 1072719860, 1073087729, 1073373879, 1073578288, 1073700939,
    1073741824,
};

// Splits a transfer mode into its parts. The arithmetic part comes from ArithOf for any mode. For
// modes 0 to 15, the low two bits pick the InkOp with that numeric value and the 4 bit inverts the
// source; for example, mode 6 gives InkOp(2) with an inverted source. Any other mode falls back to
// a plain copy with no inversion.
void ModeParts(int16_t mode, Ink &ink)
{
    ink.arith = ArithOf(mode);
    if (mode >= 0 && mode <= 15) {
        ink.op = InkOp(mode & 3);
        ink.invertSource = (mode & 4) != 0;
    } else {
        ink.op = InkOp::Copy;
        ink.invertSource = false;
    }
}

// Clamps v into [lo, hi] before narrowing to a byte. Callers keep both bounds within 0 to 255, so
// the narrowing cannot wrap.
uint8_t Pin(int v, int lo, int hi) { return uint8_t(v < lo ? lo : v > hi ? hi : v); }

// Finds floor(sqrt(n)) bit by bit, with no floating point. For n = 10, bit starts at 4:
// subtracting 4 leaves 6 with root 4. Then bit is 1: 6 >= 2 + 1, so n becomes 1 and root becomes
// 3. The result is 3.
uint64_t ISqrt(uint64_t n)
{
    uint64_t root = 0;
    uint64_t bit = uint64_t(1) << 62;
    while (bit > n) bit >>= 2;
    while (bit != 0) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

// Integer division rounded toward minus infinity; b must be non-zero.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    // C++ division truncates toward zero, so a quotient with a remainder and mixed signs is one
    // too high. For example, -7 / 2 gives -3, which is corrected to -4.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
// Ceiling via floor of the negated numerator. CeilDiv(7, 2) is -FloorDiv(-7, 2), which is 4.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Row y of the oval inscribed in r: the pixels whose centres satisfy
// (X/W)^2 + (Y/H)^2 <= 1, X and Y measured from the centre in half pixels.
bool OvalRow(const IRect &r, int32_t y, int32_t &x0, int32_t &x1)
{
    const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    if (w <= 0 || h <= 0) return false;
    // Twice the distance from the row's pixel centre to the oval's vertical centre. This is the Y
    // of the formula in half pixels, and it is always an integer.
    const int64_t yy = 2 * int64_t(y) + 1 - (int64_t(r.top) + r.bottom);
    if (yy >= h || yy <= -h) return false;
    // w^2 * (h^2 - yy^2) can exceed 64 bits for large rectangles, so the product is formed in 128
    // bits. After dividing by h^2, its square root is the largest allowed |X|.
    const unsigned __int128 q = (unsigned __int128)(w * w) * (unsigned __int128)(h * h - yy * yy);
    int64_t x = int64_t(ISqrt(uint64_t(q / (unsigned __int128)(h * h))));
    // Column centres sit at X = 2c + 1 - (left + right), which always has the parity of w + 1.
    // Rounding x down to that parity makes x a reachable X and makes the halvings below exact. For
    // r = {0, 0, 4, 4} and y = 0, the root 2 becomes 1, so the row covers columns 1 and 2. Row 1
    // gets root 3 and covers columns 0 to 3.
    if ((x ^ (w + 1)) & 1) --x;
    // With x = 0 and an even width, no column centre lies on the axis, so the row is empty.
    if (x < 0) return false;
    // Solving |2c + 1 - (left + right)| <= x for c gives the first column (sum - x) / 2 and the
    // last column (sum + x) / 2. x1 is one past the last column.
    const int64_t sum = int64_t(r.left) + r.right - 1;
    x0 = int32_t((sum - x) / 2);
    x1 = int32_t((sum + x) / 2 + 1);
    return true;
}

// Moves every side inward by the pen size. A pen larger than half the rectangle leaves an empty
// result, which callers test for.
IRect Inset(const IRect &r, int32_t dh, int32_t dv) { return {r.top + dv, r.left + dh, r.bottom - dv, r.right - dh}; }

bool RoundRectRow(const IRect &r, int32_t ovalW, int32_t ovalH, int32_t y, int32_t &x0, int32_t &x1)
{
    if (r.Empty() || y < r.top || y >= r.bottom) return false;
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // Corner ovals larger than the rectangle are cut to its size. A zero or negative corner size
    // gives square corners.
    const int32_t ow = std::min(ovalW, w), oh = std::min(ovalH, h);
    x0 = r.left;
    x1 = r.right;
    if (ow <= 0 || oh <= 0) return true;
    const int32_t i = y - r.top;
    int32_t row;
    // The top oh/2 rows use the corner oval's own rows, and the bottom oh/2 rows use its lower
    // rows. For h = 10 and oh = 4, rows 0 and 1 use oval rows 0 and 1, and rows 8 and 9 use oval
    // rows 2 and 3. Rows in between span the full width.
    if (i < oh / 2) row = i;
    else if (i >= h - oh / 2) row = i - (h - oh);
    else return true;
    int32_t a, b;
    // The corner oval sits at the origin, so a is its left gap. The row is symmetric, so the right
    // edge is inset by the same amount.
    if (!OvalRow(IRect{0, 0, oh, ow}, row, a, b)) return false;
    x0 = r.left + a;
    x1 = r.right - a;
    return x0 < x1;
}

// Sends row y of "outer minus inner" (inner lies inside outer).
void EmitDifference(SpanSink &sink, int32_t y, int32_t a, int32_t b, bool hasInner, int32_t c, int32_t d)
{
    // With no inner row, or an empty one, the whole outer row is painted. Otherwise only the parts
    // left and right of the inner interval are sent.
    if (!hasInner || c >= d) {
        sink.Span(y, a, b);
        return;
    }
    if (a < c) sink.Span(y, a, c);
    if (d < b) sink.Span(y, d, b);
}

// Up to two intervals of an oval's (frame == true: its outline's) row.
int OvalIntervals(const IRect &r, bool frame, int32_t penW, int32_t penH, int32_t y, int32_t xs[4])
{
    // Writes up to two [start, end) pairs into xs and returns how many there are. A filled oval,
    // or an outline whose inner oval misses this row, gives the whole row.
    int32_t a, b;
    if (!OvalRow(r, y, a, b)) return 0;
    const IRect inner = Inset(r, penW, penH);
    int32_t c, d;
    if (!frame || inner.Empty() || !OvalRow(inner, y, c, d) || c >= d) {
        xs[0] = a;
        xs[1] = b;
        return 1;
    }
    int n = 0;
    if (a < c) {
        xs[n++] = a;
        xs[n++] = c;
    }
    if (d < b) {
        xs[n++] = d;
        xs[n++] = b;
    }
    // Returns 0 when the inner oval covers the whole outer row.
    return n / 2;
}

// Direction of an angle (half degrees, 0 .. 719) in right/up axes.
void AngleDirection(int32_t halfDegrees, int64_t &dx, int64_t &dy)
{
    // q is the quarter turn (180 half degrees each) and r is the remainder. The sine of r comes
    // from the table, and its cosine is the sine of the complement. Both are scaled by 2^30.
    const int32_t q = halfDegrees / 180, r = halfDegrees % 180;
    const int64_t s = kSinHalfDegree[r], c = kSinHalfDegree[180 - r];
    switch (q) {
    // Clockwise from 12 o'clock: quarter 0 points right-and-up, and each later quarter rotates the
    // pair. For example, 180 half degrees gives (2^30, 0), which points straight right.
    case 0: dx = s; dy = c; break;
    case 1: dx = c; dy = -s; break;
    case 2: dx = -s; dy = -c; break;
    default: dx = -c; dy = s; break;
    }
}

// Quarter of the turn that a non-zero right/up vector points into, each
// quarter half-open in the clockwise sense.
int Quadrant(int64_t x, int64_t y)
{
    // The same quarters as AngleDirection. Quarter 0 includes the upward axis and quarter 1
    // includes the rightward axis. A zero vector falls into quarter 3, so callers handle the
    // centre separately.
    if (x >= 0 && y > 0) return 0;
    if (x > 0 && y <= 0) return 1;
    if (x <= 0 && y < 0) return 2;
    return 3;
}

}  // namespace

// True when the clockwise angle of the point (x, y), taken from 12 o'clock, is strictly below
// halfDegrees. Here y grows downward and both coordinates are offsets from the centre. Angles of 0
// or less exclude every point, and 720 or more include every point.
bool AngleLess(int64_t x, int64_t y, int32_t w, int32_t h, int32_t halfDegrees)
{
    if (halfDegrees <= 0) return false;
    if (halfDegrees >= 720) return true;
    // The point in right/up axes, with the rectangle scaled to a square.
    const int64_t px = x * h, py = -y * w;
    int64_t ax, ay;
    AngleDirection(halfDegrees, ax, ay);
    const int qp = Quadrant(px, py), qa = halfDegrees / 180;
    // Points in an earlier quarter are less. Within one quarter, the sign of the cross product
    // gives the order: a negative sign means the point lies anticlockwise of the direction. A
    // point exactly on the ray gives zero, so it is not less, which keeps the interval half-open.
    if (qp != qa) return qp < qa;
    const __int128 cross = (__int128)px * ay - (__int128)py * ax;
    return cross < 0;
}

Ink PatternInk(GrafPtr port, const Pattern &pat, int16_t mode)
{
    // One-bit pattern ink. Without a port, the colours and arithmetic colours keep the Ink
    // defaults.
    Ink ink;
    ink.kind = Ink::Kind::Pattern;
    ink.pat = pat;
    ModeParts(mode, ink);
    if (port) {
        ink.fg = ToRgb8(port->rgbFgColor);
        ink.bg = ToRgb8(port->rgbBkColor);
        ink.arithColors = PortArithColors(port);
    }
    return ink;
}

Ink PixPatInk(GrafPtr port, PixPatHandle pp, const Pattern &fallback, int16_t mode)
{
    // A missing pixel pattern falls back to the one-bit pattern passed in. A pixel pattern that
    // yields no colour cells uses its own one-bit data instead.
    if (!pp || !*pp) return PatternInk(port, fallback, mode);
    Ink ink;
    if (PixPatColors(pp, ink.colors, ink.w, ink.h)) {
        ink.kind = Ink::Kind::Colors;
        ModeParts(mode, ink);
        if (port) {
            ink.fg = ToRgb8(port->rgbFgColor);
            ink.bg = ToRgb8(port->rgbBkColor);
            ink.arithColors = PortArithColors(port);
        }
        return ink;
    }
    return PatternInk(port, (**pp).pat1Data, mode);
}

Ink InvertInk()
{
    Ink ink;
    // Only the kind is set. Painter sends Invert before any arithmetic check, so the mode fields
    // are never read for it.
    ink.kind = Ink::Kind::Invert;
    return ink;
}

Arith ArithOf(int16_t mode)
{
    // Modes at or above ditherCopy are masked with ditherCopy - 1 before the switch. Any mode not
    // listed has no arithmetic.
    if (mode >= ditherCopy) mode = int16_t(mode & (ditherCopy - 1));
    switch (mode) {
    case blend: return Arith::Blend;
    case addPin: return Arith::AddPin;
    case addOver: return Arith::AddOver;
    case subPin: return Arith::SubPin;
    case subOver: return Arith::SubOver;
    case addMax: return Arith::AddMax;
    case adMin: return Arith::AdMin;
    case hilite: return Arith::Hilite;
    case transparent: return Arith::Transparent;
    default: return Arith::None;
    }
}

ArithColors PortArithColors(GrafPtr port)
{
    ArithColors k;
    if (!port) return k;
    k.op = port->opColor;
    k.hilite = ToRgb8(port->hiliteColor);
    k.bg = ToRgb8(port->rgbBkColor);
    return k;
}

// Returns the colour to store. keep set to true means the destination pixel must be left as it is.
Rgb8 ArithResult(Arith a, const ArithColors &k, Rgb8 src, Rgb8 dst, bool &keep)
{
    keep = false;
    const uint8_t s[3] = {src.r, src.g, src.b}, d[3] = {dst.r, dst.g, dst.b};
    const uint16_t op16[3] = {k.op.red, k.op.green, k.op.blue};
    uint8_t out[3];
    switch (a) {
    case Arith::None:
        return src;
    case Arith::Transparent:
        // Transparent leaves every pixel whose source equals the background colour.
        keep = src == k.bg;
        return src;
    case Arith::Hilite:
        // Hilite swaps background and hilite colour in the destination wherever the source is not
        // the background. Every other case breaks to the shared keep path at the end.
        if (src == k.bg) break;
        if (dst == k.bg) return k.hilite;
        if (dst == k.hilite) return k.bg;
        break;
    default:
        for (int i = 0; i < 3; ++i) {
            // The high byte of each opColor channel is the limit for the pinning modes: AddPin's
            // maximum and SubPin's minimum.
            const int pin = op16[i] >> 8;
            switch (a) {
            case Arith::Blend: {
                const uint32_t w = op16[i];
                // Source weighted by w / 65535 and rounded to nearest. With s = 255, d = 0 and w =
                // 32768, this gives 8388607 / 65535, which is 128.
                out[i] = uint8_t((s[i] * w + d[i] * (65535u - w) + 32767u) / 65535u);
                break;
            }
            case Arith::AddPin: out[i] = Pin(s[i] + d[i], 0, pin); break;
            case Arith::AddOver: out[i] = uint8_t(s[i] + d[i]); break;
            case Arith::SubPin: out[i] = Pin(int(d[i]) - s[i], pin, 255); break;
            case Arith::SubOver: out[i] = uint8_t(d[i] - s[i]); break;
            case Arith::AddMax: out[i] = std::max(s[i], d[i]); break;
            default: out[i] = std::min(s[i], d[i]); break;   // adMin
            }
        }
        return {out[0], out[1], out[2]};
    }
    keep = true;
    return dst;
}

// The clip is narrowed to the surface bounds here, so Span never writes outside the map. The
// foreground and background pixel values are matched once per painter.
Painter::Painter(const Surface &s, const IRect &clip, const Ink &ink)
    : s_(s), clip_(Intersect(clip, s.bounds)), ink_(ink), matcher_(s)
{
    ColorMatcher &m = matcher_;
    fgPix_ = m.PixelFor(ink.fg);
    bgPix_ = m.PixelFor(ink.bg);
    if (ink.kind == Ink::Kind::Colors) {
        cellPix_.resize(ink.colors.size());
        cellSet_.resize(ink.colors.size());
        for (size_t i = 0; i < ink.colors.size(); ++i) {
            // Each colour cell's pixel is found once. An inverted source is applied by
            // complementing the colour. Non-white cells count as set bits for the Or, Xor and Bic
            // ops.
            const Rgb8 c = ink.invertSource ? Complement(ink.colors[i]) : ink.colors[i];
            cellPix_[i] = m.PixelFor(c);
            cellSet_[i] = !IsWhite(c);
        }
    }
}

void Painter::Span(int32_t y, int32_t x0, int32_t x1)
{
    if (y < clip_.top || y >= clip_.bottom) return;
    x0 = std::max(x0, clip_.left);
    x1 = std::min(x1, clip_.right);
    if (x0 >= x1) return;
    const Surface &s = s_;
    // Patterns are indexed from the map's top-left, not the shape's, so adjacent shapes tile
    // seamlessly.
    const int32_t memRow = y - s.bounds.top;
    auto fill = [&](uint32_t v) {
        uint8_t *row = s.Row(y);
        const int32_t c0 = x0 - s.bounds.left, c1 = x1 - s.bounds.left;
        if (s.depth == 32) {
            // A 32-bit pixel is stored with a zero first byte followed by red, green and blue from
            // v. Depths other than 32 and 8 go pixel by pixel through Set.
            const uint8_t px[4] = {0, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
            for (int32_t c = c0; c < c1; ++c) std::memcpy(row + 4 * ptrdiff_t(c), px, 4);
        } else if (s.depth == 8) {
            std::memset(row + c0, int(v), size_t(c1 - c0));
        } else {
            for (int32_t x = x0; x < x1; ++x) s.Set(x, y, v);
        }
    };
    // Arithmetic modes take the per-pixel colour path. Invert ignores the mode entirely.
    if (ink_.arith != Arith::None && ink_.kind != Ink::Kind::Invert) return ArithSpan(y, x0, x1);
    switch (ink_.kind) {
    case Ink::Kind::Invert:
        for (int32_t x = x0; x < x1; ++x) s.Set(x, y, InvertPixel(s.depth, s.Get(x, y)));
        return;
    case Ink::Kind::Pattern: {
        uint8_t bits = ink_.pat.pat[memRow & 7];
        if (ink_.invertSource) bits = uint8_t(~bits);
        // A solid pattern row under Copy is one run of foreground or background. An all-zero row
        // under Or, Xor or Bic changes nothing.
        if (ink_.op == InkOp::Copy && (bits == 0 || bits == 0xFF)) return fill(bits ? fgPix_ : bgPix_);
        if (bits == 0) return;
        for (int32_t x = x0; x < x1; ++x) {
            // The most significant bit is the leftmost of each 8 columns, counted from the map's
            // left edge.
            const bool on = (bits >> (7 - ((x - s.bounds.left) & 7))) & 1;
            switch (ink_.op) {
            case InkOp::Copy: s.Set(x, y, on ? fgPix_ : bgPix_); break;
            case InkOp::Or: if (on) s.Set(x, y, fgPix_); break;
            case InkOp::Xor: if (on) s.Set(x, y, InvertPixel(s.depth, s.Get(x, y))); break;
            case InkOp::Bic: if (on) s.Set(x, y, bgPix_); break;
            }
        }
        return;
    }
    case Ink::Kind::Colors: {
        // Colour cells repeat every ink_.w columns and ink_.h rows. memRow is never negative,
        // because y is at least the clip top, which is at least the surface top.
        const int32_t row = (memRow % ink_.h) * ink_.w;
        for (int32_t x = x0; x < x1; ++x) {
            const size_t i = size_t(row + (x - s.bounds.left) % ink_.w);
            switch (ink_.op) {
            case InkOp::Copy: s.Set(x, y, cellPix_[i]); break;
            case InkOp::Or: if (cellSet_[i]) s.Set(x, y, cellPix_[i]); break;
            case InkOp::Xor: if (cellSet_[i]) s.Set(x, y, InvertPixel(s.depth, s.Get(x, y))); break;
            case InkOp::Bic: if (cellSet_[i]) s.Set(x, y, bgPix_); break;
            }
        }
        return;
    }
    }
}

// A span under an arithmetic mode: the source colour of each pixel (the
// pattern's foreground or background, or the colour pattern's cell)
// combined with the colour already there.
void Painter::ArithSpan(int32_t y, int32_t x0, int32_t x1)
{
    const Surface &s = s_;
    const int32_t memRow = y - s.bounds.top;
    uint8_t bits = ink_.pat.pat[memRow & 7];
    for (int32_t x = x0; x < x1; ++x) {
        Rgb8 src;
        if (ink_.kind == Ink::Kind::Pattern) {
            src = (bits >> (7 - ((x - s.bounds.left) & 7))) & 1 ? ink_.fg : ink_.bg;
        } else {
            src = ink_.colors[size_t((memRow % ink_.h) * ink_.w + (x - s.bounds.left) % ink_.w)];
        }
        bool keep = false;
        // Each pixel is read back as a colour, combined, and matched to a pixel again. This is
        // slower than the pixel paths but works at every depth.
        const Rgb8 c = ArithResult(ink_.arith, ink_.arithColors, src, matcher_.ColorOf(s.Get(x, y)), keep);
        if (!keep) s.Set(x, y, matcher_.PixelFor(c));
    }
}

void RectSpans(const IRect &r, const IRect &rows, SpanSink &sink)
{
    if (r.Empty()) return;
    // rows only limits which rows are produced. Columns are cut by the sink.
    const int32_t y0 = std::max(r.top, rows.top), y1 = std::min(r.bottom, rows.bottom);
    for (int32_t y = y0; y < y1; ++y) sink.Span(y, r.left, r.right);
}

// The pen runs inside the rectangle; a rectangle too small for a hole is
// filled.
void FrameRectSpans(const IRect &r, int32_t penW, int32_t penH, const IRect &rows, SpanSink &sink)
{
    if (r.Empty() || penW <= 0 || penH <= 0) return;
    const IRect inner = Inset(r, penW, penH);
    // A pen that meets itself in the middle fills the whole rectangle.
    if (inner.Empty()) return RectSpans(r, rows, sink);
    const int32_t y0 = std::max(r.top, rows.top), y1 = std::min(r.bottom, rows.bottom);
    for (int32_t y = y0; y < y1; ++y)
        EmitDifference(sink, y, r.left, r.right, y >= inner.top && y < inner.bottom, inner.left, inner.right);
}

void OvalSpans(const IRect &r, const IRect &rows, SpanSink &sink)
{
    if (r.Empty()) return;
    const int32_t y0 = std::max(r.top, rows.top), y1 = std::min(r.bottom, rows.bottom);
    for (int32_t y = y0; y < y1; ++y) {
        int32_t a, b;
        if (OvalRow(r, y, a, b)) sink.Span(y, a, b);
    }
}

// The outline is the oval minus the oval inset by the pen.
void FrameOvalSpans(const IRect &r, int32_t penW, int32_t penH, const IRect &rows, SpanSink &sink)
{
    if (r.Empty() || penW <= 0 || penH <= 0) return;
    const int32_t y0 = std::max(r.top, rows.top), y1 = std::min(r.bottom, rows.bottom);
    for (int32_t y = y0; y < y1; ++y) {
        int32_t xs[4];
        const int n = OvalIntervals(r, true, penW, penH, y, xs);
        for (int i = 0; i < n; ++i) sink.Span(y, xs[2 * i], xs[2 * i + 1]);
    }
}

void RoundRectSpans(const IRect &r, int32_t ovalW, int32_t ovalH, const IRect &rows, SpanSink &sink)
{
    if (r.Empty()) return;
    const int32_t y0 = std::max(r.top, rows.top), y1 = std::min(r.bottom, rows.bottom);
    for (int32_t y = y0; y < y1; ++y) {
        int32_t a, b;
        if (RoundRectRow(r, ovalW, ovalH, y, a, b)) sink.Span(y, a, b);
    }
}

void FrameRoundRectSpans(const IRect &r, int32_t ovalW, int32_t ovalH, int32_t penW, int32_t penH,
                         const IRect &rows, SpanSink &sink)
{
    if (r.Empty() || penW <= 0 || penH <= 0) return;
    const IRect inner = Inset(r, penW, penH);
    if (inner.Empty()) return RoundRectSpans(r, ovalW, ovalH, rows, sink);
    // The inner corners shrink by twice the pen. For ovalW 16 and penW 3, the inner corner width
    // is 10; a width of zero or less gives square inner corners.
    const int32_t innerW = ovalW - 2 * penW, innerH = ovalH - 2 * penH;
    const int32_t y0 = std::max(r.top, rows.top), y1 = std::min(r.bottom, rows.bottom);
    for (int32_t y = y0; y < y1; ++y) {
        int32_t a, b, c = 0, d = 0;
        if (!RoundRectRow(r, ovalW, ovalH, y, a, b)) continue;
        const bool hasInner = RoundRectRow(inner, innerW, innerH, y, c, d);
        EmitDifference(sink, y, a, b, hasInner, c, d);
    }
}

// A wedge of the oval (frame: of its outline). Angles are whole degrees,
// clockwise from 12 o'clock, relative to the rectangle; a negative arc
// runs anticlockwise. A pixel belongs when its centre's angle lies in
// [start, start + arc).
void ArcSpans(const IRect &r, int32_t startAngle, int32_t arcAngle, bool frame, int32_t penW, int32_t penH,
              const IRect &rows, SpanSink &sink)
{
    // A zero arc draws nothing.
    if (r.Empty() || arcAngle == 0) return;
    if (frame && (penW <= 0 || penH <= 0)) return;
    int64_t start = int64_t(startAngle) * 2, span = int64_t(arcAngle) * 2;
    if (span < 0) {
        // A negative arc is turned into the same wedge with a positive span. A start of 90 with an
        // arc of -45 becomes a start of 45 covering 45 degrees.
        start += span;
        span = -span;
    }
    // A full turn or more draws the whole oval or outline.
    if (span >= 720) return frame ? FrameOvalSpans(r, penW, penH, rows, sink) : OvalSpans(r, rows, sink);
    start = ((start % 720) + 720) % 720;
    const int64_t end = start + span;
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    const int64_t sumX = int64_t(r.left) + r.right, sumY = int64_t(r.top) + r.bottom;
    auto inside = [&](int32_t x, int32_t y) {
        // Doubled offsets of the pixel centre from the oval centre, with y downward. The pixel at
        // the exact centre is counted in every wedge.
        const int64_t px = 2 * int64_t(x) + 1 - sumX, py = 2 * int64_t(y) + 1 - sumY;
        if (px == 0 && py == 0) return true;
        const bool afterStart = !AngleLess(px, py, w, h, int32_t(start));
        // When the wedge wraps past 12 o'clock, a pixel belongs if it is after the start or before
        // the wrapped end. A start of 300 with an arc of 90 becomes angles from 600 half degrees
        // up to 720, plus angles below 60.
        if (end <= 720) return afterStart && AngleLess(px, py, w, h, int32_t(end));
        return afterStart || AngleLess(px, py, w, h, int32_t(end - 720));
    };
    const int32_t y0 = std::max(r.top, rows.top), y1 = std::min(r.bottom, rows.bottom);
    for (int32_t y = y0; y < y1; ++y) {
        int32_t xs[4];
        const int n = OvalIntervals(r, frame, penW, penH, y, xs);
        for (int i = 0; i < n; ++i) {
            // Unlike the other span makers, this one also cuts columns to rows, which limits the
            // per-pixel angle tests.
            const int32_t a = std::max(xs[2 * i], rows.left), b = std::min(xs[2 * i + 1], rows.right);
            int32_t runStart = -1;
            for (int32_t x = a; x < b; ++x) {
                if (inside(x, y)) {
                    if (runStart < 0) runStart = x;
                } else if (runStart >= 0) {
                    sink.Span(y, runStart, x);
                    runStart = -1;
                }
            }
            if (runStart >= 0) sink.Span(y, runStart, b);
        }
    }
}

// The pen rectangle moved along a Bresenham path, both ends included. The
// path is always walked from the upper (then left) end, so a line and its
// reverse cover the same pixels. Each row of the union is one interval:
// the path moves by at most one pixel per step in each direction.
void LineSpans(Point from, Point to, int32_t penW, int32_t penH, const IRect &rows, SpanSink &sink)
{
    if (penW <= 0 || penH <= 0) return;
    // Putting the upper end first makes v rise by one or zero at every step, so each row index
    // below is valid.
    if (from.v > to.v || (from.v == to.v && from.h > to.h)) std::swap(from, to);
    const int32_t h0 = from.h, v0 = from.v, h1 = to.h, v1 = to.v;
    // dy is the negated rise, which is never positive, so the usual error term dx + dy steers both
    // moves.
    const int32_t dx = std::abs(h1 - h0), dy = -(v1 - v0), sx = h0 < h1 ? 1 : -1;
    std::vector<int32_t> minH(size_t(v1 - v0) + 1, INT32_MAX), maxH(size_t(v1 - v0) + 1, INT32_MIN);
    int32_t h = h0, v = v0, err = dx + dy;
    for (;;) {
        const size_t i = size_t(v - v0);
        // For each path row, record the leftmost and rightmost h visited. From (0, 0) to (3, 1),
        // row 0 gets 0 to 1 and row 1 gets 2 to 3.
        minH[i] = std::min(minH[i], h);
        maxH[i] = std::max(maxH[i], h);
        if (h == h1 && v == v1) break;
        const int32_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            h += sx;
        }
        if (e2 <= dx) {
            err += dx;
            v += 1;
        }
    }
    // A pen at path row v covers rows v through v + penH - 1, so output runs past the last path
    // row by the pen height.
    const int32_t y0 = std::max(v0, rows.top), y1 = std::min(v1 + penH, rows.bottom);
    for (int32_t y = y0; y < y1; ++y) {
        // Output row y is touched by path rows from y - penH + 1 to y. h moves only in the sx
        // direction, so the extreme columns come from the first and last of those rows. In the
        // example with a 1 by 1 pen, row 1 becomes [2, 4).
        const size_t lo = size_t(std::max(v0, y - penH + 1) - v0), hi = size_t(std::min(v1, y) - v0);
        const int32_t left = sx > 0 ? minH[lo] : minH[hi];
        const int32_t right = (sx > 0 ? maxH[hi] : maxH[lo]) + penW;
        sink.Span(y, left, right);
    }
}

// Even-odd fill on pixel centres. Along the centre line of row y an edge
// from (x0, y0) to (x1, y1) crosses at 2x = N / D; pixel x lies right of
// the crossing when 2x + 1 >= N / D.
void PolygonSpans(const Point *points, int32_t count, const IRect &rows, SpanSink &sink)
{
    if (!points || count < 3) return;
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    for (int32_t i = 0; i < count; ++i) {
        top = std::min<int32_t>(top, points[i].v);
        bottom = std::max<int32_t>(bottom, points[i].v);
    }
    // A row is scanned when its centre lies between the highest and lowest vertex.
    const int32_t y0 = std::max(top, rows.top), y1 = std::min(bottom, rows.bottom);
    std::vector<int64_t> xs;
    for (int32_t y = y0; y < y1; ++y) {
        xs.clear();
        for (int32_t i = 0; i < count; ++i) {
            Point a = points[i], b = points[(i + 1) % count];
            // Horizontal edges never cross a row centre.
            if (a.v == b.v) continue;
            if (a.v > b.v) std::swap(a, b);
            // Each edge covers rows a.v through b.v - 1. A vertex shared by two edges is then
            // counted once, which keeps the crossings even.
            if (y < a.v || y >= b.v) continue;
            const int64_t d = int64_t(b.v) - a.v;
            const int64_t n = 2 * int64_t(a.h) * d + (2 * int64_t(y) + 1 - 2 * int64_t(a.v)) * (int64_t(b.h) - a.h);
            // The first column whose centre is at or right of the crossing. For the edge from (0,
            // 0) to (4, 4) at y = 1, n is 12 and d is 4, giving CeilDiv(8, 8), which is 1; the
            // crossing lies at 1.5, the same as that column's centre.
            xs.push_back(CeilDiv(n - d, 2 * d));
        }
        std::sort(xs.begin(), xs.end());
        // After sorting, crossings pair up into inside runs by the even-odd rule, and each run is
        // cut to the columns of rows.
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            const int64_t a = std::max<int64_t>(xs[k], rows.left), b = std::min<int64_t>(xs[k + 1], rows.right);
            if (a < b) sink.Span(y, int32_t(a), int32_t(b));
        }
    }
}

}  // namespace ridedu::qd
