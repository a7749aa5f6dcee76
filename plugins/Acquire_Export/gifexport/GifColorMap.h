// Mapping colours onto a palette: the 32 x 32 x 32 inverse-colour table,
// error diffusion of RGB rows into palette indices, exact mapping for a
// palette that holds every colour of the image, and the exhaustive
// nearest-colour search for single colours.
#pragma once

#include <cstdint>

#include "GifExportTypes.h"

namespace gifx {

constexpr int32_t kInverseBins = 32768;

inline int32_t BinOf(int r, int g, int b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

// Fills `inverse` (32768 bytes) with the palette entry nearest to each
// 15-bit colour bin in city-block distance between bins, using
// `distances` (32768 bytes) as scratch. Only entries 0 ... count - 1 take
// part, and never `excluded` (the transparent entry, or -1), so that no
// opaque colour maps to it. Of entries sharing a bin the lowest wins.
void BuildInverse(const RGBLookUpTable &table, uint8_t *inverse, uint8_t *distances, int32_t count,
                  int32_t excluded = -1);
// One line of 32 bins, `step` apart: SpreadAcross forward, then backward.
void SpreadLine(uint8_t *indexLine, uint8_t *distanceLine, int32_t step);
void SpreadAcross(uint8_t *indexLine, uint8_t *distanceLine, int32_t step);

// Three quarters of the accumulated error (rounded up) applied to a
// component, clamped to 0 ... 255.
inline int DiffuseIn(int component, int error)
{
    const int v = component + error - (error >> 2);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}
// Shares an error out: a quarter to the pixel behind on the next row, half
// of the rest to the pixel below and to the pixel ahead on this row.
inline void DiffuseOut(int error, int16_t &behind, int16_t &below, int16_t &ahead)
{
    const int q = error >> 2;
    const int h = (error - q) >> 1;
    behind = int16_t(behind + q);
    below = int16_t(below + h);
    ahead = int16_t(ahead + h);
}

// The diffusion buffer's size for a width: two rows of (columns + 2)
// pixels of three 16-bit sums.
inline int32_t DiffusionBufferBytes(int32_t columns) { return 12 * columns + 24; }

// Blends a component toward the matte colour by the transparency byte:
// m + round((c - m) * a / 255), taken modulo 256.
inline int BlendTowardMatte(int c, int m, int a)
{
    const int d = c - m;
    const int mag = int((int64_t(d < 0 ? -d : d) * a * 65793 + 0x800000) >> 24);
    return (m + (d < 0 ? -mag : mag)) & 0xFF;
}

// Maps `rows` rows of interleaved RGB (3 bytes a pixel) to indices with
// error diffusion. firstRow is the absolute image row of the first row
// (it sets the direction and the error rows). `diffusion` is the buffer of
// DiffusionBufferBytes(columns) bytes, cleared before the image's first row.
void DiffuseColorNoTransparency(const uint8_t *source, uint8_t *destination, int32_t rows, int32_t columns,
                                int32_t firstRow, int32_t sourceRowBytes, int32_t destinationRowBytes,
                                const RGBLookUpTable &table, const uint8_t *inverse, int16_t *diffusion);
// The same over 4 bytes a pixel (red, green, blue, transparency): fully
// transparent pixels take transparentIndex and pass on no error; partly
// transparent ones are blended toward the matte first.
void DiffuseColorWithTransparency(const uint8_t *source, uint8_t *destination, int32_t rows, int32_t columns,
                                  int32_t firstRow, int32_t sourceRowBytes, int32_t destinationRowBytes,
                                  const RGBLookUpTable &table, const uint8_t *inverse, int16_t *diffusion,
                                  RGBtuple matte, int32_t transparentIndex);

// The first entry equal to the colour, else the first nearest by squared
// distance, over all 256 entries (those past the palette's count are
// black); `excluded` (or -1) never answers.
int32_t FindMatchingIndex(const RGBLookUpTable &table, RGBtuple colour, int32_t excluded = -1);

// Exact mapping, for a palette that holds every colour of the image: each
// pixel takes the entry of its own colour, with no diffusion; a colour the
// palette lacks (a partly transparent pixel blended toward the matte) takes
// its bin's entry from the inverse table.
class ExactMap {
public:
    // Entries 0 ... count - 1 except `excluded`.
    void Build(const RGBLookUpTable &table, int32_t count, int32_t excluded);
    int Lookup(int r, int g, int b, const uint8_t *inverse) const
    {
        const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        uint32_t slot = Hash(key);
        while (keys_[slot] != kEmpty) {
            if (keys_[slot] == key) return values_[slot];
            slot = (slot + 1) & (kSlots - 1);
        }
        return inverse[BinOf(r, g, b)];
    }
    // Maps rows of 3 (hasAlpha false) or 4 bytes a pixel.
    void MapRows(const uint8_t *source, uint8_t *destination, int32_t rows, int32_t columns, int32_t sourceRowBytes,
                 int32_t destinationRowBytes, const uint8_t *inverse, bool hasAlpha, RGBtuple matte,
                 int32_t transparentIndex) const;

private:
    static constexpr uint32_t kSlots = 1024;
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static uint32_t Hash(uint32_t key) { return (key * 2654435761u) >> 22; }
    uint32_t keys_[kSlots];
    uint8_t values_[kSlots];
};

}  // namespace gifx
