// Inverse-colour table, error diffusion, exact mapping and nearest-colour
// search of the GIF89a export.
#include "GifColorMap.h"

#include <cstring>

namespace gifx {

// One pass along a line of 32 bins. It carries the nearest entry met so far, its distance growing
// by one per bin, and gives that entry to any bin it is strictly nearer to; otherwise it picks up
// the bin's own entry and distance. A seed at bin 0 reaches bin 5 with distance 5.
void SpreadAcross(uint8_t *indexLine, uint8_t *distanceLine, int32_t step)
{
    // 255 means nothing has been carried yet and is never incremented, so bins before the first
    // seed stay untouched.
    uint8_t carriedIndex = 0, carriedDistance = 255;
    for (int k = 0; k < 32; ++k, indexLine += step, distanceLine += step) {
        if (carriedDistance != 255) ++carriedDistance;
        // Strict comparison: on a tie the bin keeps the entry it already has.
        if (carriedDistance < *distanceLine) {
            *distanceLine = carriedDistance;
            *indexLine = carriedIndex;
        } else {
            carriedIndex = *indexLine;
            carriedDistance = *distanceLine;
        }
    }
}

void SpreadLine(uint8_t *indexLine, uint8_t *distanceLine, int32_t step)
{
    SpreadAcross(indexLine, distanceLine, step);
    // The backward pass starts at the last bin (31 steps on) with the step negated, so each bin
    // ends with the nearer of its neighbours on either side along the line.
    SpreadAcross(indexLine + 31 * step, distanceLine + 31 * step, -step);
}

// Seeds each palette colour's bin with distance 0. Three rounds of line passes (green, red, blue)
// then build on one another, so distances add across the axes and every bin ends with its nearest
// entry in city-block distance.
void BuildInverse(const RGBLookUpTable &table, uint8_t *inverse, uint8_t *distances, int32_t count,
                  int32_t excluded)
{
    std::memset(distances, 255, kInverseBins);
    std::memset(inverse, 0, kInverseBins);
    // Indices are stored as bytes, so at most 256 entries can take part.
    if (count > 256) count = 256;
    bool seeded = false;
    // Downward, so that of entries sharing a bin the lowest stays.
    for (int32_t i = count - 1; i >= 0; --i) {
        if (i == excluded) continue;
        // Keeps the top five bits of each component: (255, 128, 0) lands in bin 31·1024 + 16·32 +
        // 0 = 32256.
        const int32_t bin = BinOf(table.red[i], table.green[i], table.blue[i]);
        inverse[bin] = uint8_t(i);
        distances[bin] = 0;
        seeded = true;
    }
    // With no entry seeded, every bin keeps index 0 from the memset.
    if (!seeded) return;
    for (int r = 0; r < 32; ++r)  // along green
        for (int b = 0; b < 32; ++b) SpreadLine(inverse + r * 1024 + b, distances + r * 1024 + b, 32);
    for (int g = 0; g < 32; ++g)  // along red
        for (int b = 0; b < 32; ++b) SpreadLine(inverse + g * 32 + b, distances + g * 32 + b, 1024);
    for (int r = 0; r < 32; ++r)  // along blue
        for (int g = 0; g < 32; ++g) SpreadLine(inverse + r * 1024 + g * 32, distances + r * 1024 + g * 32, 1);
}

namespace {

template <bool kAlpha>
void DiffuseRows(const uint8_t *source, uint8_t *destination, int32_t rows, int32_t columns, int32_t firstRow,
                 int32_t sourceRowBytes, int32_t destinationRowBytes, const RGBLookUpTable &table,
                 const uint8_t *inverse, int16_t *diffusion, RGBtuple matte, int32_t transparentIndex)
{
    constexpr int kBytes = kAlpha ? 4 : 3;
    // Each error row holds columns + 2 pixels of three sums. rowA and rowB start one pixel in, so
    // x = -1 and x = columns are margin slots for error spread past either end. The two rows total
    // 12·columns + 24 bytes, which is DiffusionBufferBytes.
    const int32_t rowLength = (columns + 2) * 3;
    int16_t *const rowA = diffusion + 3;
    int16_t *const rowB = diffusion + rowLength + 3;
    for (int32_t j = 0; j < rows; ++j) {
        const int32_t y = firstRow + j;
        // The absolute row's parity picks the halves, so a call that starts at firstRow finds the
        // sums left by the previous call's last row.
        int16_t *const errors = (y & 1) ? rowB : rowA;  // sums for this row
        int16_t *const next = (y & 1) ? rowA : rowB;    // collects for row y + 1
        // Clears the next row's half, margins included, before this row adds to it. This row's own
        // sums were collected while the previous row ran.
        std::memset(next - 3, 0, size_t(rowLength) * sizeof(int16_t));
        const uint8_t *src = source + size_t(j) * sourceRowBytes;
        uint8_t *dst = destination + size_t(j) * destinationRowBytes;
        // Direction changes every two rows: rows 0 and 1 run left to right, rows 2 and 3 right to
        // left.
        const bool leftward = (y & 2) != 0;
        const int dir = leftward ? -1 : 1;
        int32_t x = leftward ? columns - 1 : 0;
        for (int32_t n = 0; n < columns; ++n, x += dir) {
            const uint8_t *p = src + size_t(x) * kBytes;
            int r = p[0], g = p[1], b = p[2];
            if constexpr (kAlpha) {
                const int a = p[3];
                if (a == 0) {
                    // The continue skips DiffuseOut, so a fully transparent pixel passes on no
                    // error and drops the error it received.
                    dst[x] = uint8_t(transparentIndex);
                    continue;
                }
                if (a != 255) {
                    r = BlendTowardMatte(r, matte.red, a);
                    g = BlendTowardMatte(g, matte.green, a);
                    b = BlendTowardMatte(b, matte.blue, a);
                }
            }
            int16_t *e = errors + x * 3;
            r = DiffuseIn(r, e[0]);
            g = DiffuseIn(g, e[1]);
            b = DiffuseIn(b, e[2]);
            const uint8_t index = inverse[BinOf(r, g, b)];
            dst[x] = index;
            // "Behind" is the previous pixel in scan order on the next row, "below" is the same
            // column on the next row, and "ahead" is the next pixel on this row, whose sum is read
            // on the following step. At the row's ends these reach the margin slots.
            int16_t *behind = next + (x - dir) * 3, *below = next + x * 3, *ahead = errors + (x + dir) * 3;
            DiffuseOut(r - table.red[index], behind[0], below[0], ahead[0]);
            DiffuseOut(g - table.green[index], behind[1], below[1], ahead[1]);
            DiffuseOut(b - table.blue[index], behind[2], below[2], ahead[2]);
        }
    }
}

}  // namespace

void DiffuseColorNoTransparency(const uint8_t *source, uint8_t *destination, int32_t rows, int32_t columns,
                                int32_t firstRow, int32_t sourceRowBytes, int32_t destinationRowBytes,
                                const RGBLookUpTable &table, const uint8_t *inverse, int16_t *diffusion)
{
    DiffuseRows<false>(source, destination, rows, columns, firstRow, sourceRowBytes, destinationRowBytes, table,
                       inverse, diffusion, RGBtuple{}, -1);
}

void DiffuseColorWithTransparency(const uint8_t *source, uint8_t *destination, int32_t rows, int32_t columns,
                                  int32_t firstRow, int32_t sourceRowBytes, int32_t destinationRowBytes,
                                  const RGBLookUpTable &table, const uint8_t *inverse, int16_t *diffusion,
                                  RGBtuple matte, int32_t transparentIndex)
{
    DiffuseRows<true>(source, destination, rows, columns, firstRow, sourceRowBytes, destinationRowBytes, table,
                      inverse, diffusion, matte, transparentIndex);
}

// Squared RGB distance over all 256 entries. It returns at once on an exact match, and strict
// comparison keeps the earliest of equally near entries.
int32_t FindMatchingIndex(const RGBLookUpTable &table, RGBtuple colour, int32_t excluded)
{
    int32_t best = -1;
    int32_t bestDistance = 0x7FFFFFFF;
    for (int32_t i = 0; i < 256; ++i) {
        if (i == excluded) continue;
        const int dr = table.red[i] - colour.red, dg = table.green[i] - colour.green, db = table.blue[i] - colour.blue;
        const int32_t d = dr * dr + dg * dg + db * db;
        if (d == 0) return i;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// An open-addressing hash with linear probing. The 0xFF fill makes every key kEmpty, which no
// 24-bit colour key can equal. At most 256 keys go into 1024 slots, so probing always finds a free
// slot.
void ExactMap::Build(const RGBLookUpTable &table, int32_t count, int32_t excluded)
{
    std::memset(keys_, 0xFF, sizeof keys_);
    std::memset(values_, 0, sizeof values_);
    if (count > 256) count = 256;
    for (int32_t i = 0; i < count; ++i) {
        if (i == excluded) continue;
        // Packs the colour into 24 bits: (1, 2, 3) gives 0x010203.
        const uint32_t key = uint32_t(table.red[i]) << 16 | uint32_t(table.green[i]) << 8 | table.blue[i];
        uint32_t slot = Hash(key);
        while (keys_[slot] != kEmpty && keys_[slot] != key) slot = (slot + 1) & (kSlots - 1);
        // When a lower index already holds this colour, the later duplicate is dropped.
        if (keys_[slot] == kEmpty) {  // the lowest entry of a colour stays
            keys_[slot] = key;
            values_[slot] = uint8_t(i);
        }
    }
}

void ExactMap::MapRows(const uint8_t *source, uint8_t *destination, int32_t rows, int32_t columns,
                       int32_t sourceRowBytes, int32_t destinationRowBytes, const uint8_t *inverse, bool hasAlpha,
                       RGBtuple matte, int32_t transparentIndex) const
{
    const int bytes = hasAlpha ? 4 : 3;
    for (int32_t j = 0; j < rows; ++j) {
        const uint8_t *p = source + size_t(j) * sourceRowBytes;
        uint8_t *dst = destination + size_t(j) * destinationRowBytes;
        for (int32_t x = 0; x < columns; ++x, p += bytes) {
            int r = p[0], g = p[1], b = p[2];
            if (hasAlpha) {
                const int a = p[3];
                if (a == 0) {
                    dst[x] = uint8_t(transparentIndex);
                    continue;
                }
                if (a != 255) {
                    r = BlendTowardMatte(r, matte.red, a);
                    g = BlendTowardMatte(g, matte.green, a);
                    b = BlendTowardMatte(b, matte.blue, a);
                }
            }
            // An exact colour takes its own entry. A blended colour missing from the palette falls
            // back to the inverse table's bin.
            dst[x] = uint8_t(Lookup(r, g, b, inverse));
        }
    }
}

}  // namespace gifx
