// Text: the port's font, face, size, mode and extra space; drawing at the
// pen on its baseline; widths and font metrics. Widths come from the same
// rendered glyphs that drawing places, so a string is drawn exactly as
// wide as StringWidth says.
#include <algorithm>
#include <vector>

#include "ridedu/quickdraw/QdFonts.h"
#include "ridedu/quickdraw/QdInternal.h"

using namespace ridedu::qd;

namespace {

// Holds the parts of the port's text settings that layout needs, as derived by StateOf.
struct TextState {
    FontKey key;
    uint8_t face = 0;
    int32_t spaceExtra = 0;  // whole pixels added to each space
};

TextState StateOf(GrafPtr port)
{
    TextState st;
    // A null port gives font 0, size 0 and the plain face.
    const int16_t font = port ? port->txFont : 0, size = port ? port->txSize : 0;
    st.face = port ? port->txFace : 0;
    st.key = KeyFor(font, size, st.face);
    // spExtra is 16.16 fixed point, rounded to the nearest pixel. Example: 1.5 (0x18000) plus
    // 0x8000 shifts down to 2, and -0.5 rounds to 0.
    if (port) st.spaceExtra = int32_t((int64_t(port->spExtra) + 0x8000) >> 16);
    return st;
}

int32_t Advance(const TextState &st, const Glyph *g, uint8_t ch)
{
    // A character with no glyph takes no width.
    if (!g) return 0;
    int32_t a = g->advance;
    if (st.face & condense) a -= 1;
    if (st.face & extend) a += 1;
    if (ch == ' ') a += st.spaceExtra;
    // Condense, extend and space extra never make an advance negative. Example: an advance of 1
    // with condense and a spaceExtra of -3 gives -3, which is kept as 0.
    return std::max(a, 0);
}

struct Placed {
    const Glyph *glyph;
    int32_t x;
};

// Returns the total advance from the pen. When placed is given, it receives each glyph found and
// its offset from the start; it may be null when only the width is wanted.
int32_t Layout(const TextState &st, const uint8_t *text, int32_t count, std::vector<Placed> *placed)
{
    int32_t x = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Glyph *g = GlyphFor(st.key, text[i]);
        if (placed && g) placed->push_back({g, x});
        x += Advance(st, g, text[i]);
    }
    return x;
}

IRect Union(const IRect &a, const IRect &b)
{
    // An empty side adds nothing.
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
            std::max(a.right, b.right)};
}

// Draws the placed glyphs with the pen at (x0, baseline).
void Render(GrafPtr port, const TextState &st, const std::vector<Placed> &placed, int32_t width, int32_t x0,
            int32_t baseline)
{
    const Surface s = PortSurface(port);
    const IRect clip = PortClip(port);
    if (!s.Valid() || clip.Empty()) return;
    const FontMetrics fm = MetricsFor(st.key);
    // textBox is the text's cell, running from ascent above the baseline to descent below and
    // across the laid-out width. box grows from it to take in glyph ink outside the cell and the
    // underline.
    const IRect textBox{baseline - fm.ascent, x0, baseline + fm.descent, x0 + width};
    IRect box = textBox;
    for (const Placed &p : placed)
        if (p.glyph->rows > 0)
            box = Union(box, {baseline - p.glyph->top, x0 + p.x + p.glyph->left,
                              baseline - p.glyph->top + p.glyph->rows, x0 + p.x + p.glyph->left + p.glyph->width});
    // The underline goes one row below the baseline when the descent has room for it, and on the
    // baseline otherwise.
    const int32_t underlineRow = baseline + (fm.descent >= 2 ? 1 : 0);
    const bool underlined = (st.face & underline) && width > 0;
    if (underlined) box = Union(box, {underlineRow, x0, underlineRow + 1, x0 + width});
    // Only the clipped part is masked and drawn, so nothing visible means nothing to do.
    const IRect area = Intersect(box, clip);
    if (area.Empty()) return;

    // The mask covers only the visible part of the text.
    const int32_t bw = area.right - area.left, bh = area.bottom - area.top;
    // Holds one byte per pixel of area, set where a glyph bit or the underline falls.
    std::vector<uint8_t> mask(size_t(bw) * size_t(bh), 0);
    auto mark = [&](int32_t x, int32_t y) {
        if (x >= area.left && x < area.right && y >= area.top && y < area.bottom)
            mask[size_t(y - area.top) * size_t(bw) + size_t(x - area.left)] = 1;
    };
    for (const Placed &p : placed) {
        const Glyph &g = *p.glyph;
        const int32_t gx = x0 + p.x + g.left, gy = baseline - g.top;
        // Only the glyph rows and columns that land inside area are scanned.
        const int32_t y0 = std::max(0, area.top - gy), y1 = std::min(g.rows, area.bottom - gy);
        const int32_t x0 = std::max(0, area.left - gx), x1 = std::min(g.width, area.right - gx);
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                if (g.Bit(x, y)) mark(gx + x, gy + y);
    }
    if (underlined)
        for (int32_t x = std::max(x0, area.left); x < std::min(x0 + width, area.right); ++x) mark(x, underlineRow);

    ColorMatcher m(s);
    const Rgb8 fg = ToRgb8(port->rgbFgColor), bg = ToRgb8(port->rgbBkColor);
    const uint32_t fgPix = m.PixelFor(fg), bgPix = m.PixelFor(bg);
    const int16_t mode = port->txMode;
    const bool grayish = mode == grayishTextOr;
    // grayishTextOr paints with the rounded midpoint of the foreground and background colours.
    // Example: black and white give 128 in each channel.
    const uint32_t grayPix = m.PixelFor({uint8_t((fg.r + bg.r + 1) / 2), uint8_t((fg.g + bg.g + 1) / 2),
                                         uint8_t((fg.b + bg.b + 1) / 2)});
    // Modes 0 to 15 take their InkOp from the low two bits, and invert the mask inside textBox
    // when the 4 bit is set. Any other mode draws with Or.
    const InkOp op = mode >= 0 && mode <= 15 ? InkOp(mode & 3) : InkOp::Or;
    const bool invert = mode >= 0 && mode <= 15 && (mode & 4);
    RegionShape clipShape;
    const bool shaped = ClipShapeOf(port, area, clipShape);
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x) {
            // A shaped clip is tested pixel by pixel.
            if (shaped && !clipShape.Contains(x, y)) continue;
            bool bit = mask[size_t(y - area.top) * size_t(bw) + size_t(x - area.left)] != 0;
            const bool inBox = y >= textBox.top && y < textBox.bottom && x >= textBox.left && x < textBox.right;
            if (grayish) {
                if (bit) s.Set(x, y, grayPix);
                continue;
            }
            if (invert) {
                // Inverted modes leave pixels outside textBox untouched.
                if (!inBox) continue;
                bit = !bit;
            }
            switch (op) {
            case InkOp::Copy:
                // Copy paints the whole cell with ink or background, but outside the cell it
                // paints only set bits.
                if (inBox) s.Set(x, y, bit ? fgPix : bgPix);
                else if (bit) s.Set(x, y, fgPix);
                break;
            case InkOp::Or: if (bit) s.Set(x, y, fgPix); break;
            case InkOp::Xor: if (bit) s.Set(x, y, InvertPixel(s.depth, s.Get(x, y))); break;
            case InkOp::Bic: if (bit) s.Set(x, y, bgPix); break;
            }
        }
}

// Divides rounding down, for positive b. Example: FloorDiv(-3, 2) is -((3 + 1) / 2) = -2.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

constexpr int32_t kMaxStretchedWidth = 65535;

// A glyph widened (or narrowed) by num / den about the pen: each column of
// the result takes the source column under its centre.
Glyph Stretched(const Glyph &g, int64_t num, int64_t den)
{
    Glyph s;
    // The advance, left edge and right edge are each scaled with floor; width is the scaled right
    // edge less the scaled left.
    s.advance = int32_t(FloorDiv(int64_t(g.advance) * num, den));
    s.top = g.top;
    s.rows = g.rows;
    s.left = int32_t(FloorDiv(int64_t(g.left) * num, den));
    s.width = std::max<int32_t>(0, int32_t(FloorDiv(int64_t(g.left + g.width) * num, den)) - s.left);
    // Rows are packed pitch bytes each, with the highest bit leftmost.
    s.pitch = (s.width + 7) / 8;
    s.bits.assign(size_t(s.pitch) * size_t(std::max(s.rows, 0)), 0);
    for (int32_t x = 0; x < s.width; ++x) {
        // The centre of result column left + x, mapped back by den / num, picks the source column.
        // Example: with num 2, den 1 and left 0, result columns 0 and 1 take source column 0, and
        // column 2 takes source column 1.
        const int32_t src = int32_t(FloorDiv((2 * int64_t(s.left + x) + 1) * den, 2 * num)) - g.left;
        if (src < 0 || src >= g.width) continue;
        for (int32_t y = 0; y < s.rows; ++y)
            if (g.Bit(src, y)) s.bits[size_t(y * s.pitch + x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    return s;
}

}  // namespace

void ridedu::qd::DrawTextStretched(const uint8_t *text, int32_t count, int32_t numerator, int32_t denominator)
{
    GrafPtr port = ::qd.thePort;
    // A zero or negative term of the ratio draws nothing.
    if (!port || !text || count <= 0 || numerator <= 0 || denominator <= 0) return;
    // When no fonts are available, fnfErr is set, yet drawing still goes ahead.
    SetQDError(FontsAvailable() ? noErr : fnfErr);
    const TextState st = StateOf(port);
    std::vector<Placed> placed;
    const int32_t width = Layout(st, text, count, &placed);
    // Ports are 16-bit: the stretched text is kept within 65535 pixels (a
    // hostile picture's ratio would otherwise ask for glyphs of any width).
    int32_t extent = std::max(width, 1);
    // extent is the furthest that the advance or any glyph's ink reaches.
    for (const Placed &p : placed) extent = std::max(extent, p.x + std::max(p.glyph->left, 0) + p.glyph->width);
    int64_t num = numerator, den = denominator;
    // Above 65535 pixels, the ratio becomes 65535 / extent. Example: an extent of 100 at 1000 / 1
    // would need 100000 pixels, so num becomes 65535 and den 100.
    if (int64_t(extent) * num > int64_t(kMaxStretchedWidth) * den) {
        num = kMaxStretchedWidth;
        den = extent;
    }
    std::vector<Glyph> glyphs;
    // Reserving the exact count keeps glyphs from moving while placed holds pointers into it.
    glyphs.reserve(placed.size());
    for (Placed &p : placed) {
        glyphs.push_back(Stretched(*p.glyph, num, den));
        p.glyph = &glyphs.back();
        p.x = int32_t(FloorDiv(int64_t(p.x) * num, den));
    }
    const int32_t stretched = int32_t(FloorDiv(int64_t(width) * num, den));
    Render(port, st, placed, stretched, port->pnLoc.h, port->pnLoc.v);
    // The pen advances by the stretched width.
    port->pnLoc.h = Clamp16(int32_t(port->pnLoc.h) + stretched);
}

extern "C" {

void TextFont(int16_t font)
{
    if (::qd.thePort) ::qd.thePort->txFont = font;
}

void TextFace(StyleParameter face)
{
    if (::qd.thePort) ::qd.thePort->txFace = Style(face);
}

void TextMode(int16_t mode)
{
    if (::qd.thePort) ::qd.thePort->txMode = mode;
}

void TextSize(int16_t size)
{
    if (::qd.thePort) ::qd.thePort->txSize = size;
}

void SpaceExtra(Fixed extra)
{
    if (::qd.thePort) ::qd.thePort->spExtra = extra;
}

void DrawText(const void *textBuf, int16_t firstByte, int16_t byteCount)
{
    GrafPtr port = ::qd.thePort;
    // firstByte offsets into the buffer; a non-positive byteCount or negative firstByte draws
    // nothing.
    if (!port || !textBuf || byteCount <= 0 || firstByte < 0) return;
    SetQDError(FontsAvailable() ? noErr : fnfErr);
    const uint8_t *text = static_cast<const uint8_t *>(textBuf) + firstByte;
    const TextState st = StateOf(port);
    std::vector<Placed> placed;
    const int32_t width = Layout(st, text, byteCount, &placed);
    Render(port, st, placed, width, port->pnLoc.h, port->pnLoc.v);
    // The pen advances by the laid-out width, passed through Clamp16.
    port->pnLoc.h = Clamp16(int32_t(port->pnLoc.h) + width);
}

void DrawString(ConstStr255Param s)
{
    // The first byte of a Pascal string is its length.
    if (s) DrawText(s + 1, 0, s[0]);
}

void DrawChar(int16_t ch)
{
    // Only the low byte of ch is drawn.
    const uint8_t c = uint8_t(ch);
    DrawText(&c, 0, 1);
}

int16_t TextWidth(const void *textBuf, int16_t firstByte, int16_t byteCount)
{
    if (!textBuf || byteCount <= 0 || firstByte < 0) return 0;
    const uint8_t *text = static_cast<const uint8_t *>(textBuf) + firstByte;
    // Uses the same Layout as drawing, so the width matches what DrawText advances the pen by; a
    // null port uses the default state.
    return Clamp16(Layout(StateOf(::qd.thePort), text, byteCount, nullptr));
}

int16_t StringWidth(ConstStr255Param s) { return s ? TextWidth(s + 1, 0, s[0]) : 0; }

int16_t CharWidth(int16_t ch)
{
    const uint8_t c = uint8_t(ch);
    return TextWidth(&c, 0, 1);
}

void GetFontInfo(FontInfo *info)
{
    if (!info) return;
    const TextState st = StateOf(::qd.thePort);
    const FontMetrics m = MetricsFor(st.key);
    // widMax gets the same condense and extend adjustment as Advance, and is floored at zero.
    int32_t widMax = m.widMax;
    if (st.face & condense) widMax -= 1;
    if (st.face & extend) widMax += 1;
    *info = {Clamp16(m.ascent), Clamp16(m.descent), Clamp16(std::max(widMax, 0)), Clamp16(m.leading)};
}

// Unknown names give the system font, 0.
void GetFNum(ConstStr255Param name, int16_t *familyID)
{
    if (!familyID) return;
    // A null name counts as unknown, like a negative number from FontNumberOf.
    const int n = name ? FontNumberOf(PStrToString(name)) : -1;
    *familyID = int16_t(n < 0 ? 0 : n);
}

// Unknown numbers give the empty name.
void GetFontName(int16_t familyID, Str255 name)
{
    if (name) PStrFromView(name, FontNameOf(familyID));
}

Boolean RealFont(int16_t fontNum, int16_t size)
{
    // A font counts as real when size is not negative, the number has a name and fonts are
    // available.
    return size >= 0 && !FontNameOf(fontNum).empty() && FontsAvailable() ? 1 : 0;
}

}  // extern "C"
