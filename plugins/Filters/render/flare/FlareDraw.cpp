// Flare primitives: the screen table, the noise, the profile fillers, the
// circles and the streaks.
#include "FlareDraw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "FilterHypot.h"
#include "protocol/Results.h"
#include "ridedu/memory/Memory.h"
#include "ridedu/os/FixMath.h"
#include "ridedu/os/OSUtils.h"

namespace flare {

using filters::InlineHypot;

// Entry p * 256 + v is the screen blend 255 - (255 - p)(255 - v) / 255, truncated: p = 0 yields v,
// 255 in either input yields 255, and p = v = 128 gives 192.
uint8_t *BuildMegaTable()
{
    uint8_t *t = reinterpret_cast<uint8_t *>(NewPtr(65536));
    if (!t) return nullptr;
    for (int p = 0; p < 256; ++p)
        for (int v = 0; v < 256; ++v) t[p * 256 + v] = uint8_t(255 - ((255 - p) * (255 - v)) / 255);
    return t;
}

void FreeMegaTable(uint8_t *table)
{
    if (table) DisposePtr(reinterpret_cast<Ptr>(table));
}

// The same x always gives the same value, so the streaks' lengths and brightnesses repeat from
// render to render.
float frand(int32_t x)
{
    // Unsigned arithmetic: the products wrap as the 32-bit original's do,
    // without signed overflow.
    uint32_t u = uint32_t(x);
    u ^= u << 13;
    const uint32_t v = (u * (u * u * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    // v = 0 gives 1.0 and v = 2^30 gives 0; the 31-bit mask keeps v below 2^31.
    return float(1.0 - double(v) / 1073741824.0);
}

// While the dialog is up, or when no procedure was given, no abort is ever reported; otherwise any
// nonzero return counts.
bool myTestAbort(FlareGlobals &g)
{
    if (g.inDialog || !g.abortProc) return false;
    return g.abortProc() != 0;
}

void myUpdateProgress(FlareGlobals &g, int32_t done, int32_t total)
{
    if (g.inDialog || !g.progressProc) return;
    g.progressProc(done, total);
}

// Up to brightness 1 the table has 16 entries per pixel of width (1000 wide: 16,000); above it, 10
// * b per pixel (b = 2: 20,000).
int32_t FinalTableSize(int32_t width, float b)
{
    if (b <= 1.0f) return width * 16;
    return int32_t(float(width) * b * 10.0f);
}

int32_t PreviewTableSize(int32_t proxyWidth) { return 30 * proxyWidth; }

// Releases any tables already held, then takes four zero-filled ones, each only if the one before
// succeeded; on any failure all are released and tableSize stays 0, so callers see four tables or
// none.
bool AllocateTables(FlareGlobals &g, int32_t tableSize)
{
    FreeTables(g);
    if (tableSize <= 0) return false;
    g.red = reinterpret_cast<uint8_t *>(NewPtrClear(tableSize));
    g.green = g.red ? reinterpret_cast<uint8_t *>(NewPtrClear(tableSize)) : nullptr;
    g.blue = g.green ? reinterpret_cast<uint8_t *>(NewPtrClear(tableSize)) : nullptr;
    g.spare = g.blue ? reinterpret_cast<uint8_t *>(NewPtrClear(tableSize)) : nullptr;
    if (!g.spare) {
        FreeTables(g);
        return false;
    }
    g.tableSize = tableSize;
    return true;
}

// Each pointer is nulled after release, so a second call releases nothing twice.
void FreeTables(FlareGlobals &g)
{
    for (uint8_t **t : {&g.red, &g.green, &g.blue, &g.spare}) {
        if (*t) DisposePtr(reinterpret_cast<Ptr>(*t));
        *t = nullptr;
    }
    g.tableSize = 0;
}

namespace {

// 4 * radius clamped to the table.
float EntryCount(const FlareGlobals &g, float radius)
{
    // Entries are quarter pixels: radius 10 gives 40 entries, or 30 when the table holds only 30.
    const float n = 4.0f * radius;
    return n > float(g.tableSize) ? float(g.tableSize) : n;
}

// The number of integer entries i with 0 <= i < n (and inside the table).
int32_t EntriesBelow(const FlareGlobals &g, float n)
{
    if (!(n > 0.0f)) return 0;
    // Rounding up keeps every written index below n: n = 40.5 writes entries 0..40, n = 40 writes
    // 0..39.
    const int32_t whole = int32_t(std::ceil(n));
    return std::min(whole, g.tableSize);
}

// Replace mode: everything from trunc(n) to the end of the table is dark.
void ClearFrom(FlareGlobals &g, float n)
{
    // Clearing runs to the table's end so light an earlier step left beyond n does not survive a
    // replace.
    const int32_t from = n > 0.0f ? int32_t(n) : 0;
    for (int32_t i = from; i < g.tableSize; ++i) g.red[i] = g.green[i] = g.blue[i] = 0;
}

uint8_t Clamp255(float v)
{
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(v);
}

// Entry i of each table from colour c and weight s (0..255).
void Put(FlareGlobals &g, int32_t i, const int16_t c[3], float s, int16_t mode)
{
    uint8_t *tables[3] = {g.red, g.green, g.blue};
    for (int k = 0; k < 3; ++k) {
        // The colour is scaled by s / 256: colour 100 at weight 255 gives 99, and colour 280
        // clamps to 255.
        const uint8_t v = Clamp255(float(c[k]) * s / 256.0f);
        // Screen mode blends over whatever earlier steps left in the entry; replace mode
        // overwrites it.
        tables[k][i] = mode == kScreen ? g.screen[tables[k][i] * 256 + v] : v;
    }
}

template <class Shape> void Fill(FlareGlobals &g, float n, const int16_t c[3], int16_t mode, Shape &&shape)
{
    if (mode == kReplace) ClearFrom(g, n);
    const int32_t count = EntriesBelow(g, n);
    for (int32_t i = 0; i < count; ++i) Put(g, i, c, shape(float(i)), mode);
}

float NonNegative(float s) { return s < 0.0f ? 0.0f : s; }

}  // namespace

void Filltable(FlareGlobals &g, float radius, int16_t red, int16_t green, int16_t blue, int16_t mode)
{
    const float n = EntryCount(g, radius);
    const int16_t c[3] = {red, green, blue};
    // Weight 255 up to entry n - 8, then 32 less per entry over the last two pixels: with n = 40,
    // entries 32, 36 and 39 get 255, 127 and 31.
    Fill(g, n, c, mode, [n](float i) { return NonNegative(255.0f - 32.0f * std::clamp(i - (n - 8.0f), 0.0f, 8.0f)); });
}

void Fillsofttable(FlareGlobals &g, float radius, int16_t red, int16_t green, int16_t blue, int16_t mode,
                   int16_t width)
{
    const float n = EntryCount(g, radius);
    // Widths below 4, including the 0 a step without a width passes, become 4.
    const float w = float(width < 4 ? 4 : width);
    const int16_t c[3] = {red, green, blue};
    Fill(g, n, c, mode,
         [n, w](float i) { return NonNegative(255.0f - (256.0f / w) * std::clamp(i - (n - w), 0.0f, w)); });
}

void Fillringtable(FlareGlobals &g, float radius, int16_t red, int16_t green, int16_t blue, int16_t mode,
                   int16_t width)
{
    // The weight peaks at 255 on entry n - w and drops by 256 / w per entry on either side: n =
    // 100, w = 8 gives 127 at entries 88 and 96, and 0 beyond w away.
    const float n = EntryCount(g, radius);
    const float w = float(width < 4 ? 4 : width);
    const int16_t c[3] = {red, green, blue};
    Fill(g, n, c, mode, [n, w](float i) {
        const float d = std::min(std::fabs(i - (n - w)), w);
        return std::min(NonNegative(255.0f - d * 256.0f / w), 255.0f);
    });
}

// Entry i gets colour * ((n - i - 1) / n)^2, with no division by 256: with n = 40 and colour 200,
// entries 0, 19 and 39 get 190, 50 and 0.
void Filleasedramptable(FlareGlobals &g, float radius, int16_t red, int16_t green, int16_t blue, int16_t mode)
{
    float n = EntryCount(g, radius);
    if (n < 4.0f) n = 4.0f;
    const int16_t c[3] = {red, green, blue};
    uint8_t *tables[3] = {g.red, g.green, g.blue};
    if (mode == kReplace) ClearFrom(g, n);
    const int32_t count = EntriesBelow(g, n);
    for (int32_t i = 0; i < count; ++i) {
        const float r = n - float(i + 1);
        const float v = std::clamp(r * r / n, 0.0f, n);
        for (int k = 0; k < 3; ++k) {
            const uint8_t value = Clamp255(float(c[k]) * v / n);
            tables[k][i] = mode == kScreen ? g.screen[tables[k][i] * 256 + value] : value;
        }
    }
}

// Lays the disc down in replace mode, then rewrites its first m = n - 8 entries (at least 4) as
// colour * ((i + 1) / m)^2, dim at the centre; n = 40 and colour 100 give 1, 25 and 100 at entries
// 0, 15 and 31.
void Fillinverseramptable(FlareGlobals &g, float radius, int16_t red, int16_t green, int16_t blue)
{
    Filltable(g, radius, red, green, blue, kReplace);
    const float n = EntryCount(g, radius);
    float m = std::min(n - 8.0f, float(g.tableSize));
    if (m < 4.0f) m = 4.0f;
    const int16_t c[3] = {red, green, blue};
    uint8_t *tables[3] = {g.red, g.green, g.blue};
    const int32_t count = EntriesBelow(g, m);
    for (int32_t i = 0; i < count; ++i) {
        const float r = float(i + 1);
        const float v = std::clamp(r * r / m, 0.0f, m);
        for (int k = 0; k < 3; ++k) {
            const float x = float(c[k]) * v / m;
            // Never fully dark: a channel of colour 0 still writes 1.
            const int32_t value = x >= 255.0f ? 255 : int32_t(x);
            tables[k][i] = uint8_t(value <= 0 ? 1 : value);
        }
    }
}

namespace {

// The clipped bounding square of a circle.
struct Box {
    float top, left;
    int32_t rows, cols, row0, col0;
};

// The square reaches radius + 2 pixels around the centre and is cut at the image's edges: centre
// (10, 50), radius 20 on a 100 x 100 image gives top 28, left 0, 44 rows and 32 columns.
Box Bounds(const FlareRender &f, float cx, float cy, float radius)
{
    const float rp = radius + 2.0f;
    Box b{};
    b.top = std::max(cy - rp, 0.0f);
    b.left = std::max(cx - rp, 0.0f);
    const float bottom = std::min(cy + rp, float(f.rows));
    const float right = std::min(cx + rp, float(f.cols));
    b.rows = bottom > b.top ? int32_t(bottom - b.top) : 0;
    b.cols = right > b.left ? int32_t(right - b.left) : 0;
    b.row0 = int32_t(b.top);
    b.col0 = int32_t(b.left);
    return b;
}

inline void ScreenPixel(const FlareGlobals &g, uint8_t *p, int32_t index)
{
    // Past the table's end there is no light (the table may be shorter
    // than a circle's reach: its size follows the width, not the radius).
    if (index >= g.tableSize) return;
    const uint8_t *s = g.screen;
    p[0] = s[p[0] * 256 + g.red[index]];
    p[1] = s[p[1] * 256 + g.green[index]];
    p[2] = s[p[2] * 256 + g.blue[index]];
}

}  // namespace

namespace {

// The columns' offsets are the same on every row of a circle: their
// magnitudes and reciprocals once, so that no pixel divides.
struct Columns {
    std::vector<uint32_t> magnitude;
    std::vector<double> inverse;
    // Column j lies |qx - 4j| quarter pixels from the centre, truncated: qx = 41.2 and j = 10 give
    // 1.
    Columns(const Box &b, float qx) : magnitude(size_t(b.cols)), inverse(size_t(b.cols))
    {
        for (int32_t j = 0; j < b.cols; ++j) {
            const int32_t dx = int32_t(qx - 4.0f * float(j));
            magnitude[size_t(j)] = uint32_t(dx < 0 ? -int64_t(dx) : dx);
            inverse[size_t(j)] = magnitude[size_t(j)] ? 1.0 / double(magnitude[size_t(j)]) : 0.0;
        }
    }
    // InlineHypot(dx of column j, dy) given |dy| and its reciprocal.
    int32_t Hypot(int32_t j, uint32_t ay, double invy) const
    {
        const uint32_t x = magnitude[size_t(j)];
        // The larger magnitude always goes in as hi with its own reciprocal, keeping lo <= hi;
        // when both are zero the result is 0.
        return x > ay ? HypotReciprocal(ay, x, inverse[size_t(j)], HypotTable) : HypotReciprocal(x, ay, invy, HypotTable);
    }
};

// The rows of a circle: abort polled once per row; body(i, |dy|, 1/|dy|, p).
template <class Row> void EachRow(FlareGlobals &g, const FlareRender &f, const Box &b, float qy, Row &&body)
{
    // On abort resultCode becomes 1 and the remaining rows are left undrawn.
    for (int32_t i = 0; i < b.rows; ++i) {
        if (myTestAbort(g)) {
            g.resultCode = 1;
            return;
        }
        const int32_t dy = int32_t(qy - 4.0f * float(i));
        const uint32_t ay = uint32_t(dy < 0 ? -int64_t(dy) : dy);
        const double invy = ay ? 1.0 / double(ay) : 0.0;
        body(ay, invy, f.pixels + ptrdiff_t(b.row0 + i) * f.rowBytes + ptrdiff_t(b.col0) * f.colBytes);
    }
}

}  // namespace

// Each pixel takes the profile entry at its quarter-pixel distance from the centre, so a radius-10
// circle's edge meets entry 40.
void PlotCircle(FlareGlobals &g, const FlareRender &f, float cx, float cy, float radius)
{
    const Box b = Bounds(f, cx, cy, radius);
    if (b.rows <= 0 || b.cols <= 0) return;
    const Columns columns(b, 4.0f * (cx - b.left));
    const int32_t size = g.tableSize;
    const uint8_t *s = g.screen, *red = g.red, *green = g.green, *blue = g.blue;
    EachRow(g, f, b, 4.0f * (cy - b.top), [&](uint32_t ay, double invy, uint8_t *p) {
        for (int32_t j = 0; j < b.cols; ++j, p += f.colBytes) {
            const int32_t index = columns.Hypot(j, ay, invy);
            // The table's length follows the image width, not this circle's radius.
            if (index >= size) continue;  // no light past the table
            p[0] = s[p[0] * 256 + red[index]];
            p[1] = s[p[1] * 256 + green[index]];
            p[2] = s[p[2] * 256 + blue[index]];
        }
    });
}

void PlotDitherCircle(FlareGlobals &g, const FlareRender &f, float cx, float cy, float radius)
{
    const Box b = Bounds(f, cx, cy, radius);
    if (b.rows <= 0 || b.cols <= 0) return;
    const float rp = radius + 2.0f;
    // mask is the largest 2^k - 1 not above cols / 12: 1000 columns give 63, and fewer than 12
    // columns leave 0, so no jitter.
    const uint32_t limit = uint32_t(f.cols / 12);
    uint32_t mask = 0;
    for (int k = 32; k >= 1; --k) {
        const uint64_t m = (uint64_t(1) << k) - 1;
        if (m <= limit) {
            mask = uint32_t(m);
            break;
        }
    }
    const Columns columns(b, 4.0f * (cx - b.left));
    EachRow(g, f, b, 4.0f * (cy - b.top), [&](uint32_t ay, double invy, uint8_t *p) {
        for (int32_t j = 0; j < b.cols; ++j, p += f.colBytes) {
            const float d = float(columns.Hypot(j, ay, invy));
            const uint32_t jitter = uint32_t(int32_t(Random())) & mask;
            // Each lookup is pushed outward by a random fraction of its distance: distance 40 with
            // jitter 11 and rp 22 reads entry 60.
            const float index = d + d * float(jitter) / rp;
            if (index < float(g.tableSize)) ScreenPixel(g, p, int32_t(index));
        }
    });
}

void doline(FlareGlobals &g, const FlareRender &f, const FlareLine &line)
{
    if (g.hook) {
        DrawEvent e{};
        e.kind = DrawEvent::line;
        e.step = g.step;
        e.x = line.x0;
        e.y = line.y0;
        e.x1 = line.x1;
        e.y1 = line.y1;
        e.lineRed = line.red;
        e.lineGreen = line.green;
        e.lineBlue = line.blue;
        e.lineMode = g.lineMode;
        g.hook(g.hookContext, e);
    }
    float x0 = line.x0, y0 = line.y0, x1 = line.x1, y1 = line.y1;
    int32_t refX = int32_t(x0), refY = int32_t(y0);
    // The length in whole pixels; 0 becomes 0.1 so the fade below never divides by zero.
    float L = float(InlineHypot(int32_t(std::fabs(y1 - y0)), int32_t(std::fabs(x1 - x0))));
    if (L == 0.0f) L = 0.1f;
    // Mode 2 fades from the midpoint over half the length, so the streak is brightest in the
    // middle and dark at both ends.
    if (g.lineMode == 2) {
        refX = int32_t((x0 + x1) / 2.0f);
        refY = int32_t((y0 + y1) / 2.0f);
        L /= 2.0f;
    }
    float dx = x1 - x0, dy = y1 - y0;
    // Swapping makes the major coordinate increase along the walk; the fade's reference point
    // stays where it was set.
    if ((std::fabs(dx) > std::fabs(dy) && dx < 0.0f) || (std::fabs(dx) < std::fabs(dy) && dy < 0.0f)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dx = -dx;
        dy = -dy;
    }
    // t is the band's centre on the minor axis and gains slope on each step.
    const bool xMajor = dx > dy;
    const float start = xMajor ? x0 : y0, end = xMajor ? x1 : y1;
    const float extent = xMajor ? dx : dy, minorExtent = xMajor ? dy : dx;
    const float slope = extent == 0.0f ? 0.0f : minorExtent / extent;
    float t = xMajor ? y0 : x0;
    const float half = line.width / 2.0f;
    const float colour[3] = {std::min(line.red, 1.0f), std::min(line.green, 1.0f), std::min(line.blue, 1.0f)};
    const int32_t majorLimit = xMajor ? f.cols : f.rows, minorLimit = xMajor ? f.rows : f.cols;
    const uint8_t *s = g.screen;
    for (int32_t i = int32_t(start + 1.0f); float(i) <= end; ++i) {
        t += slope;
        const int32_t ti = int32_t(t);
        // fade is 1 at the reference point and 0 at distance L: L = 100 and h = 25 give 0.75.
        const int32_t h = xMajor ? InlineHypot(i - refX, ti - refY) : InlineHypot(ti - refX, i - refY);
        const float fade = (L - float(h)) / L;
        float intensity[3];
        for (int k = 0; k < 3; ++k) intensity[k] = std::max(colour[k] * fade, 0.0f);
        // Skipping only after t has advanced keeps the band on its slope when it comes back onto
        // the image.
        if (i < 0 || i >= majorLimit) continue;
        // The end pixels are weighted by how much of them the band covers: t = 10.5 spans
        // 9.6..11.4, giving pixels 9, 10 and 11 weights 102, 255 and 102.
        const float e0 = t - half, e1 = t + half;
        // Floor, not truncation: a band reaching above row 0 must not
        // give its first pixel more than full coverage.
        const int32_t first = int32_t(std::floor(e0)), last = int32_t(std::floor(e1));
        for (int32_t m = first; m <= last; ++m) {
            if (m < 0 || m >= minorLimit) continue;
            float coverage = 255.0f;
            if (m == first) coverage = (float(first) + 1.0f - e0) * 255.0f;
            else if (m == last) coverage = (e1 - float(last)) * 255.0f;
            const int32_t x = xMajor ? i : m, y = xMajor ? m : i;
            uint8_t *p = f.pixels + ptrdiff_t(y) * f.rowBytes + ptrdiff_t(x) * f.colBytes;
            for (int k = 0; k < 3; ++k) {
                const int32_t v = std::clamp(int32_t(coverage * intensity[k]), 0, 255);
                p[k] = s[p[k] * 256 + v];
            }
        }
    }
}

// b is a 2.30 fraction: a = 100 << 16 with b = 1 << 30 (1.0) gives 100.
int64_t FracMulShift16(int64_t a, int32_t b)
{
    // FracMul's rounding (to nearest, halves up) on the 64-bit product,
    // then the arithmetic shift to whole pixels.
    return ((a * b + (int64_t(1) << 29)) >> 30) >> 16;
}

// Angle 0 has sine 0 and cosine 1, so its streak ends at (x, y + length).
void StreakEnd(float x, float y, int32_t length, int32_t angle, float &endX, float &endY)
{
    const int64_t l = int64_t(length) * 65536;
    // Negating before the shift makes the shift's floor round the negated offset down.
    const int64_t sx = ((-((l * FracSin(angle) + (int64_t(1) << 29)) >> 30)) >> 16);
    const int64_t sy = FracMulShift16(l, FracCos(angle));
    endX = x + float(sx);
    endY = y + float(sy);
}

// Any lens other than 1..3 runs the zoom lens. g.screen must already hold BuildMegaTable's table;
// an abort still returns noErr, with resultCode 1 left in g.
int16_t RenderLens(FlareGlobals &g, const FlareRender &f, int32_t tableSize)
{
    if (!AllocateTables(g, tableSize)) return resultNoMemory;
    switch (f.lens) {
    case 1: DoPanaVision(g, f); break;
    case 2: DoNikonLens(g, f); break;
    case 3: DoNikon105Lens(g, f); break;
    default: DoZoomLens(g, f); break;
    }
    FreeTables(g);
    return noErr;
}

}  // namespace flare
