// PCX files: the 128-byte header, the revert information block, the
// module's globals and the procedures of its read, estimate and write
// sequences.
#pragma once

#include <cstdint>

#include "FormatCommon.h"
#include "protocol/Endian.h"

namespace pcx {

// The file header, little-endian words.
struct PCXHeader {
    uint8_t manufacturer;   // 10
    uint8_t version;        // 3: fixed palette; below 5: no trailing palette
    uint8_t encoding;       // 1: run-length
    uint8_t bitsPerPixel;   // per plane: 1, 2, 4 or 8
    le_uint16 xMin, yMin, xMax, yMax;
    le_uint16 hRes, vRes;
    uint8_t headerPalette[48];
    uint8_t reserved;
    uint8_t nPlanes;
    le_uint16 bytesPerLine; // per plane
    le_uint16 paletteInfo;  // 2: greyscale
    le_uint16 hScreenSize, vScreenSize;
    uint8_t filler[54];
};
static_assert(sizeof(PCXHeader) == 128);

constexpr int32_t kHeaderSize = 128;
constexpr int32_t kTrailingPaletteSize = 769;  // the byte 12, then 256 colours
constexpr uint8_t kTrailingPaletteMark = 12;
constexpr int32_t kMaxLineBytes = 65533;       // a scan line must be shorter
constexpr int32_t kLineSlack = 64;             // a run may overshoot a line by 62

// Kinds of scan line, by how pixels are stored.
enum Kind : int16_t {
    kindBitmap = 1,     // 1 bit, 1 plane, read as a bitmap
    kindPacked2 = 2,    // 2 bits per pixel, 1 plane
    kindPacked4 = 4,    // 4 bits per pixel, 1 plane
    kindByte = 8,       // 8 bits, 1 plane: indexed or greyscale
    kindPlanes1 = 11,   // 1 bit, 1 plane with a colour palette: indexed
    kindPlanes2 = 12,   // 1 bit, 2 planes
    kindPlanes3 = 13,
    kindPlanes4 = 14,
    kindRGB = 24,       // 8 bits, 3 planes
};

// Revert information (16 bytes): file size; offsets of the header (0), the
// pixel data (128) and the trailing palette, which is the bitwise
// complement of the file size when there is none (-1 while writing, until
// the size is known).
struct PCXRevertInfo {
    be_int32 fileSize;
    be_int32 headerOffset;
    be_int32 dataOffset;
    be_int32 paletteOffset;
};
static_assert(sizeof(PCXRevertInfo) == 16);

struct PCXGlobals {
    FormatBlock *stuff;
    OSErr result;
    FastFile file;
    int32_t bufferPosition;        // next byte of the file buffer
    int32_t bufferFill;            // bytes in the file buffer (reading)
    int64_t bytesToGo;             // file bytes still to read or write
    fmtcommon::FormatBuffers buffers;
    int32_t totalBytesPerLine;     // all planes
    int32_t bytesPerLine;          // one plane
    int32_t rowStride;             // of the pixel buffer
    int32_t rowsPerChunk;
    int32_t chunkRows;
    int16_t bitsPerPixel;
    int16_t paletteInfo;
    int16_t nPlanes;
    int16_t kind;
    int32_t rowsDone;
    int32_t planeBufferSize;
    uint8_t bitMask[8];
    Boolean truncatedAlertShown;
    Boolean complement;            // data bytes are complemented between file and host
    Boolean exhausted;             // the pixel data ran out: filler from here on
    // The layout estimate chose, for write to use.
    Boolean layoutChosen;
    int16_t layoutMode;
    int32_t layoutWidth, layoutHeight;
    int64_t size;                  // estimate: the running file size
    int32_t paletteOffset;
    int32_t width, height;
    // Host indices >= 16 written as 4-bit values become this index.
    uint8_t highIndex;
};

// The stream every byte helper of this module uses: little-endian.
inline fmtcommon::FormatFile File(const PCXGlobals &g)
{
    fmtcommon::FormatFile f;
    f.stream = g.file;
    f.refNum = FormatFileRefNum(g.stuff);
    f.order = fmtcommon::ByteOrder::littleEndian;
    return f;
}

void WriteRevertInfo(PCXGlobals &g, int32_t fileSize, int32_t paletteOffset);

void DoReadPrepare(PCXGlobals &g);
void DoReadStart(PCXGlobals &g);
void DoReadContinue(PCXGlobals &g);
void DoReadFinish(PCXGlobals &g);

void DoOptionsStart(PCXGlobals &g);
void DoEstimatePrepare(PCXGlobals &g);
void DoEstimateStart(PCXGlobals &g);
void DoEstimateContinue(PCXGlobals &g);
void DoEstimateFinish(PCXGlobals &g);
void DoWritePrepare(PCXGlobals &g);
void DoWriteStart(PCXGlobals &g);
void DoWriteContinue(PCXGlobals &g);
void DoWriteFinish(PCXGlobals &g);

// Shows alert 1000 (the file ends before its pixels do).
void ShowTruncatedAlert();

}  // namespace pcx
