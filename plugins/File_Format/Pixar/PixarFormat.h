// Pixar picture files: the 512-byte header, the tile table, the revert
// information block, the module's globals and its selector procedures.
//
// Header (big-endian): the magic 0x0000E880 at 0, the value 1 at 4, zeros,
// then at 416 seven 16-bit values: height, width, tileHeight, tileWidth,
// channelMask (one bit per channel, 8 4 2 1 for the first to the fourth),
// storage (bit 0: 12-bit samples in 2 bytes; bit 1: raw tiles, else
// encoded) and blockSize. The tile table follows at 512: a 32-bit offset
// and a 32-bit length per tile, row-major.
//
// Tiles are stored at their full size, tileWidth pixels a row; the rows of
// an edge tile that lie outside the image are never read. A raw tile whose
// table length is too short for full rows but holds the rows clipped to
// the image is read that way.
#pragma once

#include <cstdint>

#include "FormatCommon.h"
#include "protocol/Endian.h"

namespace pixar {

constexpr uint32_t kMagic = 0x0000E880;
constexpr int32_t kHeaderSize = 512;
constexpr int32_t kFieldsOffset = 416;
constexpr int32_t kWrittenDataOffset = 1024;
constexpr int32_t kWrittenBlockSize = 1024;

enum : int16_t { kStorage12Bit = 1, kStorageRaw = 2 };

// Revert information: 28 bytes.
struct PixarRevertInfo {
    be_int16 height, width, tileHeight, tileWidth, tilesDown, tilesAcross, channelMask, storage, blockSize;
    uint8_t reserved18[2];
    be_int32 fileSize;
    uint8_t twelveBit;
    uint8_t encoded;
    uint8_t reserved26[2];
};
static_assert(sizeof(PixarRevertInfo) == 28);

struct PixarGlobals {
    FormatBlock *stuff;
    OSErr result;
    // The image, from the header or the revert information.
    int16_t height, width, tileHeight, tileWidth, tilesDown, tilesAcross, channelMask, storage, blockSize;
    int32_t fileSize;
    Boolean twelveBit, encoded;
    int16_t channels;          // samples per pixel
    int16_t sampleBytes;       // 1, or 2 for 12-bit samples
    // Reading: the tile walk.
    int32_t tileRow, tileColumn;
    int32_t rowInTile;         // next row of the current tile
    Boolean tileOpen;
    Boolean tileClipped;       // a raw tile stored with rows clipped to the image
    int64_t tileStart, tileEnd;
    // Reading: bytes of the file buffer and where they came from.
    int64_t bufferStart;
    int32_t bufferFill, bufferCursor;
    int32_t rowsPerChunk, chunkRows;
    int32_t rowStride;
    int32_t progressDone, progressTotal;
    fmtcommon::FormatBuffers buffers;  // pixels; file bytes; one file row of samples
    // Writing.
    int32_t rowsWritten;
    Boolean writeComplete;
};

inline fmtcommon::FormatFile File(const PixarGlobals &g)
{
    fmtcommon::FormatFile f;
    f.refNum = FormatFileRefNum(g.stuff);
    f.order = fmtcommon::ByteOrder::bigEndian;
    return f;
}

// 12-bit samples to 8 bits: below 2048 shifted down by 3, 2048 to 3071
// white, 3072 and up (negative values) black.
inline uint8_t MapData(uint16_t s) { return s < 2048 ? uint8_t(s >> 3) : s < 3072 ? 255 : 0; }

// Writes `count` zero bytes.
void writeZEROS(const fmtcommon::FormatFile &f, int64_t count, OSErr &result);

void DoReadPrepare(PixarGlobals &g);
void DoReadStart(PixarGlobals &g);
void DoReadContinue(PixarGlobals &g);
void DoReadFinish(PixarGlobals &g);

void DoOptionsStart(PixarGlobals &g);
void DoEstimatePrepare(PixarGlobals &g);
void DoEstimateStart(PixarGlobals &g);
void DoEstimateFinish(PixarGlobals &g);
void DoWritePrepare(PixarGlobals &g);
void DoWriteStart(PixarGlobals &g);
void DoWriteContinue(PixarGlobals &g);
void DoWriteFinish(PixarGlobals &g);

}  // namespace pixar
