// The IFF container shared by the ILBM format module and the HAM export:
// chunk codes, the bitmap header, checked chunk reading with 64-bit
// positions, chunk writing with even padding and patched sizes.
#pragma once

#include <cstdint>

#include "FormatCommon.h"
#include "protocol/Endian.h"

namespace iff {

constexpr uint32_t MakeID(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

constexpr uint32_t kIdCAT = MakeID('C', 'A', 'T', ' ');
constexpr uint32_t kIdFORM = MakeID('F', 'O', 'R', 'M');
constexpr uint32_t kIdILBM = MakeID('I', 'L', 'B', 'M');
constexpr uint32_t kIdBMHD = MakeID('B', 'M', 'H', 'D');
constexpr uint32_t kIdCMAP = MakeID('C', 'M', 'A', 'P');
constexpr uint32_t kIdDEST = MakeID('D', 'E', 'S', 'T');
constexpr uint32_t kIdBODY = MakeID('B', 'O', 'D', 'Y');
constexpr uint32_t kIdCAMG = MakeID('C', 'A', 'M', 'G');
constexpr uint32_t kIdANNO = MakeID('A', 'N', 'N', 'O');

// The chunks the reader tells apart; any other is chunkOther.
enum ChunkKind : int16_t {
    chunkOther = -1,
    chunkCAT = 0,
    chunkFORM = 1,
    chunkILBM = 2,
    chunkBMHD = 3,
    chunkCMAP = 4,
    chunkDEST = 5,
    chunkBODY = 6,
};
ChunkKind KindOf(uint32_t id);

// The bitmap header, 20 bytes big-endian.
struct BitmapHeader {
    be_uint16 width;
    be_uint16 height;
    be_int16 x;
    be_int16 y;
    uint8_t nPlanes;
    uint8_t masking;      // 1: a mask plane follows each row's planes
    uint8_t compression;  // 0 none, 1 ByteRun1
    uint8_t pad;
    be_uint16 transparentColor;
    uint8_t xAspect;
    uint8_t yAspect;
    be_int16 pageWidth;
    be_int16 pageHeight;
};
static_assert(sizeof(BitmapHeader) == 20);

constexpr uint8_t kMaskingHasMask = 1;
constexpr uint8_t kCompressionNone = 0;
constexpr uint8_t kCompressionByteRun1 = 1;

// Bytes of one plane row: whole 16-bit words.
constexpr int32_t PlaneRowBytes(int32_t width) { return ((width + 15) >> 3) & ~1; }
// The most a packed plane row of l bytes may take.
constexpr int32_t WorstPackedRow(int32_t l) { return l + (l >> 7) + 1; }
// A chunk's data with its pad byte.
constexpr int64_t EvenSize(uint32_t size) { return int64_t(size) + (size & 1); }

// Reads chunk headers and data of a file of known size. Positions are 64
// bits and sizes unsigned, so no size can move a scan backwards; nothing is
// read past the end of the file.
struct ChunkReader {
    fmtcommon::FormatFile file;
    int64_t fileSize = 0;

    // The chunk header (id, size) at `position`; false when the 8 bytes are
    // not all in the file.
    bool Header(int64_t position, uint32_t &id, uint32_t &size, OSErr &result) const;
    // Reads `count` bytes at `position`; false when they are not all in the
    // file or the read fails.
    bool Read(int64_t position, void *buffer, int32_t count, OSErr &result) const;
    // The end of a chunk whose header is at `position`: past its data and
    // pad byte. May lie beyond the file.
    static int64_t End(int64_t position, uint32_t size) { return position + 8 + EvenSize(size); }
};

// Writes chunks into a file from position 0: a chunk's size is written as
// 0 and patched when the chunk ends, its data padded to an even length.
struct ChunkWriter {
    fmtcommon::FormatFile file;
    int64_t position = 0;
    OSErr result = noErr;

    void Bytes(const void *data, int32_t count);
    void Long(uint32_t v);
    void Word(uint16_t v);
    // Writes id and a size of 0; returns the position of the size field.
    int64_t Begin(uint32_t id);
    // Pads the data begun at sizeAt + 4 to an even length and patches the
    // size field; the file is left at its end.
    void End(int64_t sizeAt);
    // Writes `value` at `at` and comes back to the end.
    void PatchLong(int64_t at, uint32_t value);
};

}  // namespace iff
