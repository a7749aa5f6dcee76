// Palettes for an RGB image: its exact colours, an adaptive palette by
// median cut over a 32 x 32 x 32 histogram, and colour-table files.
#pragma once

#include <cstdint>

#include "GifExportTypes.h"

namespace gifx {

constexpr int32_t kHistogramBytes = 32768 * 4;

// Exact colours. ExactCount is a band procedure over interleaved RGB; it
// returns 1 when the 257th colour is met.
void ExactStart(ExactInfo &info);
OSErr ExactCount(const Rect &area, int32_t rowBytes, const uint8_t *data, void *info);
void MakeExactTable(const ExactInfo &info, RGBLookUpTable &table);

// Histogram band procedures: 3 bytes a pixel, or 4 with transparency
// (fully transparent pixels skipped, partly transparent ones blended
// toward the matte).
struct HistogramWithMatte {
    uint32_t *histogram;
    RGBtuple matte;
};
OSErr CalcHistogram3DNoTransparency(const Rect &area, int32_t rowBytes, const uint8_t *data, void *histogram);
OSErr CalcHistogram3DWithTransparency(const Rect &area, int32_t rowBytes, const uint8_t *data, void *withMatte);

// A box of the histogram: per axis (red, green, blue) the inclusive bin
// bounds, the median bin and the extent (hi - lo).
struct HistRange {
    int16_t lo[3], hi[3], median[3], extent[3];
};
void ProjectBox(const HistRange &box, const uint32_t *histogram, uint32_t projections[3][32]);
// Tightens the box around its colours and finds its medians; 0 when empty.
int ShrinkBox(HistRange &box, const uint32_t *histogram);
void SplitBox(HistRange &box, HistRange &newBox, int axis, const uint32_t *histogram);
// Orders entries first ... first + count - 1 by hue, saturation, value.
void SortAdaptive(RGBLookUpTable &table, int32_t first, int32_t count);
// White at entry 0, the boxes' colours, then black; the histogram's pure
// black and pure white bins are cleared.
void MakeAdaptivePalette(RGBLookUpTable &table, int32_t count, uint32_t *histogram);

// Colour-table files.
constexpr OSType kSwatchType = 0x3842434F;        // '8BCO'
constexpr OSType kColorTableType = 0x38424354;    // '8BCT'
constexpr OSType kRiffPaletteType = 0x50414C20;   // 'PAL '
// Results of the readers beside the file system's own codes.
constexpr OSErr kPaletteBadSignature = -1;
constexpr OSErr kPaletteNotRGB = -2;

// A type one of the readers takes, or a name whose extension reads "ACO",
// "ACT" or "PAL" (compared over the extension's length, case as written).
bool IsPaletteFile(OSType fileType, ConstStr255Param name);
// The file's type from its Finder information; when that says nothing
// useful, from its name and first bytes.
OSType PaletteFileType(const FSSpec &file);
// Reads the file by type into `table` and `count`; on any failure they
// are left as they were and the error is returned (the file's open error
// included).
OSErr LoadColorTable(RGBLookUpTable &table, int32_t &count, const FSSpec &file, OSType fileType);

}  // namespace gifx
