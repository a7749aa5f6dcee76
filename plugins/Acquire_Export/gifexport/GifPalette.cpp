// Exact and adaptive palettes of the GIF89a export.
#include "GifPalette.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "GifColorMap.h"
#include "utils/Interpolate.h"

namespace gifx {

// Seeds the exact list with white in slot 0 and black in slot 1, so both are always in an exact
// palette. The list is kept in descending order of packed 0xRRGGBB values. Unused slots hold -1,
// which is below every real colour, so the binary search in ExactAdd treats them as smaller than
// any pixel.
void ExactStart(ExactInfo &info)
{
    info.count = 2;
    info.colours[0] = 0xFFFFFF;
    info.colours[1] = 0;
    for (int i = 2; i < 256; ++i) info.colours[i] = -1;
}

namespace {

// Adds one colour; false when it is the 257th.
inline bool ExactAdd(ExactInfo &info, int32_t c)
{
    // Binary search over all 256 slots in descending order. The first probe plus the steps 64, 32,
    // …, 1 add up to at most 255, so the index always stays inside the array.
    int32_t *colours = info.colours;
    // The largest p with colours[p] >= c (colours[0] is white, so p exists).
    int p = colours[128] >= c ? 128 : 0;
    // Example: the list is {FFFFFF, 000000, -1, …} and c is 808080. Slot 128 holds -1, so p starts
    // at 0, and every probe fails because slot 1 holds 0, which is below c. The search ends with p
    // = 0.
    for (int step = 64; step >= 1; step >>= 1)
        if (colours[p + step] >= c) p += step;
    // A duplicate changes nothing and still counts as a success.
    if (colours[p] == c) return true;
    if (info.count >= 256) return false;
    // Shifts the count - (p + 1) entries after p up by one slot to make room at p + 1. In the
    // example, black moves from slot 1 to slot 2 and 808080 goes into slot 1.
    std::memmove(colours + p + 2, colours + p + 1, size_t(info.count - (p + 1)) * sizeof(int32_t));
    colours[p + 1] = c;
    ++info.count;
    return true;
}

}  // namespace

// refCon is the ExactInfo to fill; pixels are 3 bytes each, and each row starts rowBytes after the
// one before.
OSErr ExactCount(const Rect &area, int32_t rowBytes, const uint8_t *data, void *refCon)
{
    ExactInfo &info = *static_cast<ExactInfo *>(refCon);
    const int32_t rows = area.bottom - area.top, columns = area.right - area.left;
    // A run of identical pixels is looked up only once. last starts at -1, which is never a packed
    // colour, so the first pixel is always checked. It also carries over from the end of one row
    // to the start of the next.
    int32_t last = -1;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *p = data + size_t(y) * rowBytes;
        for (int32_t x = 0; x < columns; ++x, p += 3) {
            const int32_t c = p[0] << 16 | p[1] << 8 | p[2];
            if (c == last) continue;
            last = c;
            if (!ExactAdd(info, c)) {
                // 257 marks the list as too large for an exact palette. The non-zero return ends
                // the band walk.
                info.count = 257;
                return 1;
            }
        }
    }
    return noErr;
}

void MakeExactTable(const ExactInfo &info, RGBLookUpTable &table)
{
    std::memset(&table, 0, sizeof table);
    // The i < 256 test covers the count of 257 that ExactCount leaves on overflow. Entries come
    // out in descending packed order, and entries past the count stay black from the memset.
    for (int32_t i = 0; i < info.count && i < 256; ++i) {
        table.red[i] = uint8_t(info.colours[i] >> 16);
        table.green[i] = uint8_t(info.colours[i] >> 8);
        table.blue[i] = uint8_t(info.colours[i]);
    }
}

OSErr CalcHistogram3DNoTransparency(const Rect &area, int32_t rowBytes, const uint8_t *data, void *refCon)
{
    // refCon is the histogram array. Counts are only ever added here, so whatever the array held
    // before the walk is kept.
    uint32_t *histogram = static_cast<uint32_t *>(refCon);
    const int32_t rows = area.bottom - area.top, columns = area.right - area.left;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *p = data + size_t(y) * rowBytes;
        for (int32_t x = 0; x < columns; ++x, p += 3) ++histogram[BinOf(p[0], p[1], p[2])];
    }
    return noErr;
}

OSErr CalcHistogram3DWithTransparency(const Rect &area, int32_t rowBytes, const uint8_t *data, void *refCon)
{
    const HistogramWithMatte &h = *static_cast<const HistogramWithMatte *>(refCon);
    const int32_t rows = area.bottom - area.top, columns = area.right - area.left;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *p = data + size_t(y) * rowBytes;
        for (int32_t x = 0; x < columns; ++x, p += 4) {
            const int a = p[3];
            // Fully transparent pixels are not counted at all. Opaque pixels go in unchanged, and
            // only partial alpha is blended toward the matte.
            if (a == 0) continue;
            int r = p[0], g = p[1], b = p[2];
            if (a != 255) {
                r = BlendTowardMatte(r, h.matte.red, a);
                g = BlendTowardMatte(g, h.matte.green, a);
                b = BlendTowardMatte(b, h.matte.blue, a);
            }
            ++h.histogram[BinOf(r, g, b)];
        }
    }
    return noErr;
}

// Sums the counts inside the inclusive box onto each axis separately. The histogram is indexed red
// * 1024 + green * 32 + blue, with 32 bins per axis.
void ProjectBox(const HistRange &box, const uint32_t *histogram, uint32_t projections[3][32])
{
    std::memset(projections, 0, sizeof(uint32_t) * 3 * 32);
    for (int r = box.lo[0]; r <= box.hi[0]; ++r)
        for (int g = box.lo[1]; g <= box.hi[1]; ++g) {
            const uint32_t *line = histogram + r * 1024 + g * 32;
            for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                const uint32_t n = line[b];
                if (!n) continue;
                projections[0][r] += n;
                projections[1][g] += n;
                projections[2][b] += n;
            }
        }
}

// The projections are computed once, before any trimming. This still holds after trimming one
// axis, because the slices it drops held no counts on any axis.
int ShrinkBox(HistRange &box, const uint32_t *histogram)
{
    uint32_t projections[3][32];
    ProjectBox(box, histogram, projections);
    for (int axis = 0; axis < 3; ++axis) {
        const uint32_t *p = projections[axis];
        int lo = box.lo[axis], hi = box.hi[axis];
        while (lo <= hi && p[lo] == 0) ++lo;
        if (lo > hi) return 0;
        while (p[hi] == 0) --hi;
        uint64_t total = 0;
        for (int k = lo; k <= hi; ++k) total += p[k];
        // The median is the first bin at which the running sum reaches half of the total, rounded
        // up. Example: counts [3, 0, 5, 2] give a total of 10 and a half of 5. The running sum
        // goes 3, 3, 8, so the median is lo + 2. That bin is never empty.
        const uint64_t half = (total + 1) / 2;
        uint64_t running = 0;
        int median = lo;
        for (int k = lo; k <= hi; ++k) {
            running += p[k];
            if (running >= half) {
                median = k;
                break;
            }
        }
        box.lo[axis] = int16_t(lo);
        box.hi[axis] = int16_t(hi);
        box.median[axis] = int16_t(median);
        box.extent[axis] = int16_t(hi - lo);
    }
    return 1;
}

void SplitBox(HistRange &box, HistRange &newBox, int axis, const uint32_t *histogram)
{
    // If the centre lies below the median, the median bin opens the new upper box; otherwise it
    // stays in the lower one. Example: with lo 0, hi 10 and median 8, the boxes become 0..7 and
    // 8..10. With median 3 they become 0..3 and 4..10. Boxes of extent 0 are never split, so both
    // halves keep a counted bin.
    const int centre = (box.lo[axis] + box.hi[axis]) / 2;
    const int split = centre < box.median[axis] ? box.median[axis] : box.median[axis] + 1;
    newBox = box;
    newBox.lo[axis] = int16_t(split);
    box.hi[axis] = int16_t(split - 1);
    ShrinkBox(box, histogram);
    ShrinkBox(newBox, histogram);
}

// Entries are widened to 16 bits by multiplying by 257, so 255 becomes 65535, which RGB2HSV
// expects. Sorting uses the high bytes of hue, saturation and value. count must not exceed 256,
// the size of keyed.
void SortAdaptive(RGBLookUpTable &table, int32_t first, int32_t count)
{
    struct Keyed {
        uint8_t hue, saturation, value, index;
        uint8_t r, g, b;
    };
    Keyed keyed[256];
    for (int32_t i = 0; i < count; ++i) {
        const int32_t e = first + i;
        const RGBColor rgb{uint16_t(table.red[e] * 257), uint16_t(table.green[e] * 257), uint16_t(table.blue[e] * 257)};
        HSVColor hsv;
        RGB2HSV(&rgb, &hsv);
        keyed[i] = {uint8_t(hsv.hue >> 8), uint8_t(hsv.saturation >> 8), uint8_t(hsv.value >> 8), uint8_t(e),
                    table.red[e], table.green[e], table.blue[e]};
    }
    // The original index breaks ties, so equal HSV keys keep a fixed order.
    std::sort(keyed, keyed + count, [](const Keyed &a, const Keyed &b) {
        return std::tie(a.hue, a.saturation, a.value, a.index) < std::tie(b.hue, b.saturation, b.value, b.index);
    });
    for (int32_t i = 0; i < count; ++i) {
        table.red[first + i] = keyed[i].r;
        table.green[first + i] = keyed[i].g;
        table.blue[first + i] = keyed[i].b;
    }
}

void MakeAdaptivePalette(RGBLookUpTable &table, int32_t count, uint32_t *histogram)
{
    std::memset(&table, 0, sizeof table);
    // Zeroing the table makes every entry after the boxes black.
    table.red[0] = table.green[0] = table.blue[0] = 255;
    // With fewer than 3 entries, the table is only white followed by black.
    if (count < 3) return;
    if (count > 256) count = 256;
    // With red-major indexing, 32767 is the bin where red, green and blue are all 31.
    histogram[0] = 0;      // black and white have their own entries
    histogram[32767] = 0;
    HistRange boxes[256];
    boxes[0] = HistRange{{0, 0, 0}, {31, 31, 31}, {0, 0, 0}, {31, 31, 31}};
    // If the histogram is empty once black and white are removed, only white and black remain.
    if (!ShrinkBox(boxes[0], histogram)) return;
    int32_t made = 1;
    // Two entries are set aside for white and black. Example: count 256 gives up to 254 boxes in
    // entries 1 to 254, and entry 255 stays black.
    const int32_t target = count - 2;
    // Each round splits the box and axis with the widest extent. On a tie, the first one found
    // wins. Splitting stops when every box is a single bin.
    while (target >= 2 && made < target) {
        int bestBox = 0, bestAxis = 0, bestExtent = -1;
        for (int32_t i = 0; i < made; ++i)
            for (int axis = 0; axis < 3; ++axis)
                if (boxes[i].extent[axis] > bestExtent) {
                    bestExtent = boxes[i].extent[axis];
                    bestBox = i;
                    bestAxis = axis;
                }
        if (bestExtent <= 0) break;
        SplitBox(boxes[bestBox], boxes[made], bestAxis, histogram);
        ++made;
    }
    for (int32_t i = 0; i < made; ++i) {
        // Maps a 5-bit bin number to 0..255: 0 becomes 0, 16 becomes 132, and 31 becomes 248 + 7 =
        // 255.
        auto level = [](int m) { return uint8_t(m * 8 + m / 4); };
        table.red[1 + i] = level(boxes[i].median[0]);
        table.green[1 + i] = level(boxes[i].median[1]);
        table.blue[1 + i] = level(boxes[i].median[2]);
    }
    // Only the box colours are sorted. White and the black tail stay where they are.
    if (made >= 2) SortAdaptive(table, 1, made);
}

}  // namespace gifx
