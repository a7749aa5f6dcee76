// Pixel maps as the rasteriser reads them, colour tables, colour matching
// and reading pixels back as RGB.
#include <limits>

#include "ridedu/memory/Memory.h"
#include "ridedu/memory/MemoryControl.h"
#include "ridedu/quickdraw/QdInternal.h"
#include "ridedu/quickdraw/QuickDrawHost.h"

namespace ridedu::qd {

namespace {

// Only these depths are accepted, so 16-bit maps are turned away.
bool SupportedDepth(int d) { return d == 1 || d == 2 || d == 4 || d == 8 || d == 32; }

int32_t &SeedCounter()
{
    // Starts at 1024 and GetCTSeed pre-increments it, so the first seed handed out is 1025.
    static int32_t seed = 1024;
    return seed;
}

// The entries of a colour table handle that the handle really holds.
int TableEntries(CTabHandle t)
{
    if (!t || !memory::IsValidHandle(reinterpret_cast<Handle>(t)) || !*t) return 0;
    const Size bytes = GetHandleSize(reinterpret_cast<Handle>(t));
    if (bytes < 8) return 0;
    // Entry count is ctSize + 1, capped by what follows the 8-byte header at 8 bytes per entry.
    // For example, a 40-byte handle holding ctSize 10 yields 4 entries.
    int n = (**t).ctSize + 1;
    if (n < 0) n = 0;
    const int fit = int((bytes - 8) / 8);
    if (n > fit) n = fit;
    return n;
}

}  // namespace

// Resets s, then returns false for a null map, a 32-bit BGRA pixel map, an unsupported depth,
// empty bounds, or rows too short for the width.
bool SurfaceFromBitMap(const BitMap *bm, Surface &s)
{
    s = Surface{};
    if (!bm || !bm->baseAddr) return false;
    s.base = reinterpret_cast<uint8_t *>(bm->baseAddr);
    s.rowBytes = bm->rowBytes & kRowBytesMask;
    s.bounds = ToIRect(bm->bounds);
    s.depth = 1;
    // The flag bit in rowBytes marks the record as a PixMap, so pixelSize and pmTable can be read
    // from it.
    if (bm->rowBytes & kPixMapFlag) {
        const PixMap *pm = reinterpret_cast<const PixMap *>(bm);
        s.depth = pm->pixelSize;
        s.table = pm->pmTable;
        if (s.depth == 32 && pm->pixelFormat == k32BGRAPixelFormat) return false;
    }
    if (!SupportedDepth(s.depth) || s.bounds.Empty()) return false;
    const int64_t width = int64_t(s.bounds.right) - s.bounds.left;
    // Each row must hold width times depth bits. For example, 100 pixels at depth 4 need 400 bits,
    // which a rowBytes of 50 just covers.
    if (int64_t(s.rowBytes) * 8 < width * s.depth) return false;
    return true;
}

// Fills colors and returns how many entries it set; depths other than 1, 2, 4 and 8 return 0.
int StandardPalette(int depth, std::array<RGBColor, 256> &colors)
{
    switch (depth) {
    case 1:
        colors[0] = {0xFFFF, 0xFFFF, 0xFFFF};
        colors[1] = {0, 0, 0};
        return 2;
    case 2:
    case 4: {
        const int n = 1 << depth;
        for (int i = 0; i < n; ++i) {
            // Grey ramp from white down to black. For depth 2 the step is 0x5555, giving FFFF,
            // AAAA, 5555 and 0000.
            const uint16_t v = uint16_t(0xFFFF - (0xFFFF / (n - 1)) * i);
            colors[i] = {v, v, v};
        }
        return n;
    }
    case 8: {
        // The 6x6x6 cube from white down (black left out), then ten levels
        // each of red, green, blue and grey that the cube lacks, then black.
        int i = 0;
        // The cube gives 215 entries, the four ramps 40 and black 1, so 256 in all.
        for (int r = 5; r >= 0; --r)
            for (int g = 5; g >= 0; --g)
                for (int b = 5; b >= 0; --b)
                    if (r || g || b) colors[i++] = {uint16_t(r * 0x3333), uint16_t(g * 0x3333), uint16_t(b * 0x3333)};
        static constexpr uint16_t kLevels[10] = {0xEEEE, 0xDDDD, 0xBBBB, 0xAAAA, 0x8888,
                                                 0x7777, 0x5555, 0x4444, 0x2222, 0x1111};
        for (uint16_t l : kLevels) colors[i++] = {l, 0, 0};
        for (uint16_t l : kLevels) colors[i++] = {0, l, 0};
        for (uint16_t l : kLevels) colors[i++] = {0, 0, l};
        for (uint16_t l : kLevels) colors[i++] = {l, l, l};
        colors[i++] = {0, 0, 0};
        return i;
    }
    default:
        return 0;
    }
}

ColorMatcher::ColorMatcher(const Surface &s) : depth_(s.depth)
{
    // At depth 32 the matcher keeps no palette; at depth 1 it uses white for 0 and black for 1.
    if (depth_ == 32) return;
    if (depth_ == 1) {
        palette_[0] = {255, 255, 255};
        palette_[1] = {0, 0, 0};
        candidates_ = {0, 1};
        return;
    }
    const int maxPixel = (1 << depth_) - 1;
    std::array<bool, 256> present{};
    const int n = TableEntries(s.table);
    if (n > 0) {
        const ColorTable &t = **s.table;
        // A pixel map's table may give each entry's pixel value; when the
        // values are not distinct (or it is a device table) the position
        // is the pixel value.
        bool useValues = (t.ctFlags & 0x8000) == 0;
        std::array<bool, 256> seen{};
        // Any value outside 0..maxPixel, or any repeat, switches to positional pixel values for
        // the whole table.
        for (int i = 0; i < n && useValues; ++i) {
            const int v = t.ctTable[i].value;
            if (v < 0 || v > maxPixel || seen[v]) useValues = false;
            else seen[v] = true;
        }
        // When two entries claim the same pixel value, the first one wins. Entries beyond maxPixel
        // are skipped.
        for (int i = 0; i < n && i <= 255; ++i) {
            const int p = useValues ? t.ctTable[i].value : i;
            if (p > maxPixel || present[p]) continue;
            palette_[p] = ToRgb8(t.ctTable[i].rgb);
            present[p] = true;
        }
    } else {
        std::array<RGBColor, 256> std{};
        const int count = StandardPalette(depth_, std);
        for (int i = 0; i < count; ++i) {
            palette_[i] = ToRgb8(std[i]);
            present[i] = true;
        }
    }
    // Candidates are in ascending pixel order. A pixel value with no table entry can never be
    // chosen.
    for (int p = 0; p <= maxPixel; ++p)
        if (present[p]) candidates_.push_back(uint8_t(p));
}

uint32_t ColorMatcher::PixelFor(Rgb8 c)
{
    // Depth 32 packs the colour directly; depth 1 maps white to 0 and every other colour to 1;
    // other depths search the palette for the nearest colour.
    if (depth_ == 32) return PackRgb(c);
    if (depth_ == 1) return IsWhite(c) ? 0 : 1;
    const uint32_t key = PackRgb(c);
    if (cacheKeys_.empty()) {
        cacheKeys_.assign(kCacheSize, 0xFFFFFFFFu);  // no colour packs to this
        cacheValues_.assign(kCacheSize, 0);
    }
    // A multiplicative hash of the packed colour, masked to the table size, so kCacheSize must be
    // a power of two. A collision overwrites the slot, so only the latest colour per slot is
    // cached.
    const size_t slot = ((key * 2654435761u) >> 20) & (kCacheSize - 1);
    if (cacheKeys_[slot] == key) return cacheValues_[slot];
    uint8_t best = 0;
    int64_t bestDist = std::numeric_limits<int64_t>::max();
    for (uint8_t p : candidates_) {
        const Rgb8 e = palette_[p];
        const int64_t dr = int(e.r) - c.r, dg = int(e.g) - c.g, db = int(e.b) - c.b;
        const int64_t d = dr * dr + dg * dg + db * db;
        // Uses squared RGB distance. The strict < sends ties to the lowest pixel value, and an
        // empty candidate list yields 0, which is cached too.
        if (d < bestDist) {
            bestDist = d;
            best = p;
        }
    }
    cacheKeys_[slot] = key;
    cacheValues_[slot] = best;
    return best;
}

bool ReadBitMapRGB(const BitMap *bits, const Rect &r, std::vector<uint8_t> &rgb)
{
    Surface s;
    if (!SurfaceFromBitMap(bits, s)) return false;
    const IRect want = ToIRect(r);
    // The rectangle must be non-empty and lie wholly inside the bounds, or nothing is read.
    if (want.Empty() || want.top < s.bounds.top || want.left < s.bounds.left || want.bottom > s.bounds.bottom ||
        want.right > s.bounds.right)
        return false;
    ColorMatcher m(s);
    rgb.clear();
    // The output is row-major with 3 bytes per pixel, so a 2-by-3 rectangle gives 18 bytes.
    rgb.reserve(size_t(want.bottom - want.top) * size_t(want.right - want.left) * 3);
    for (int32_t y = want.top; y < want.bottom; ++y)
        for (int32_t x = want.left; x < want.right; ++x) {
            const Rgb8 c = m.ColorOf(s.Get(x, y));
            rgb.push_back(c.r);
            rgb.push_back(c.g);
            rgb.push_back(c.b);
        }
    return true;
}

bool ReadPortRGB(GrafPtr port, const Rect &r, std::vector<uint8_t> &rgb)
{
    if (!port) return false;
    return ReadBitMapRGB(&port->portBits, r, rgb);
}

CTabHandle NewStandardColorTable(int16_t depth)
{
    std::array<RGBColor, 256> colors{};
    const int n = StandardPalette(depth, colors);
    // Depths with no standard palette, such as 32, get no table. The seed is set to the depth, and
    // each entry's value is its index.
    if (n == 0) return nullptr;
    Handle h = NewHandle(ColorTableBytes(n));
    if (!h) return nullptr;
    CTabHandle t = reinterpret_cast<CTabHandle>(h);
    (**t).ctSeed = depth;
    (**t).ctFlags = 0;
    (**t).ctSize = int16_t(n - 1);
    for (int i = 0; i < n; ++i) (**t).ctTable[i] = {int16_t(i), colors[i]};
    return t;
}

CTabHandle ColorTableFromBytes(const uint8_t *bytes, size_t size)
{
    // Expects big-endian data: a 4-byte seed, flags at offset 4, ctSize at offset 6, then 8-byte
    // entries of value, red, green and blue.
    if (!bytes || size < 8) return nullptr;
    auto be16 = [&](size_t at) { return int16_t((bytes[at] << 8) | bytes[at + 1]); };
    const int32_t seed = int32_t((uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
                                 bytes[3]);
    const int n = be16(6) + 1;
    // ctSize may be -1, which gives 0 entries. Otherwise the bytes must cover every entry: 2
    // entries need 24 bytes.
    if (n < 0 || n > 256 || size < size_t(8 + 8 * n)) return nullptr;
    Handle h = NewHandle(ColorTableBytes(n));
    if (!h) return nullptr;
    CTabHandle t = reinterpret_cast<CTabHandle>(h);
    (**t).ctSeed = seed;
    (**t).ctFlags = be16(4);
    (**t).ctSize = int16_t(n - 1);
    for (int i = 0; i < n; ++i) {
        const size_t at = 8 + 8 * size_t(i);
        (**t).ctTable[i] = {be16(at), {uint16_t(be16(at + 2)), uint16_t(be16(at + 4)), uint16_t(be16(at + 6))}};
    }
    return t;
}

}  // namespace ridedu::qd

using namespace ridedu::qd;

extern "C" {

int32_t GetCTSeed() { return ++SeedCounter(); }

void CTabChanged(CTabHandle ctab)
{
    // Gives the table a fresh seed from the shared counter; null or invalid handles are left
    // alone.
    if (ctab && ridedu::memory::IsValidHandle(reinterpret_cast<Handle>(ctab)) && *ctab) (**ctab).ctSeed = GetCTSeed();
}

void DisposeCTable(CTabHandle ctab)
{
    // A null table is ignored.
    if (ctab) DisposeHandle(reinterpret_cast<Handle>(ctab));
}

}  // extern "C"
