// ILBM pictures: the revert information block, the module's globals and
// the procedures of its read, estimate and write sequences.
#pragma once

#include <cstdint>

#include "FormatCommon.h"
#include "IffContainer.h"
#include "protocol/Endian.h"

namespace iffimage {

// Revert information (40 bytes), kept with the document.
struct IffRevertInfo {
    be_int16 height;
    be_int16 width;
    be_int16 xAspect;
    be_int16 yAspect;
    be_int16 nPlanes;
    be_int16 colorMapBits;
    be_int16 masking;
    be_int16 compression;
    be_int16 planePick;
    be_int16 planeOnOff;
    be_int16 planeMask;
    be_int16 reserved_22;
    be_int32 fileSize;
    be_int32 colorMapPosition;  // of the "CMAP" size field; 0 when none
    be_int32 bodyPosition;      // of the "BODY" data
    be_int32 bodyLength;
};
static_assert(sizeof(IffRevertInfo) == 40);

constexpr int32_t kMaxSide = 32767;
constexpr uint32_t kCamgHam = 0x800;

struct IffGlobals {
    FormatBlock *stuff;
    OSErr result;

    // The header as read or as chosen for writing.
    int32_t width, height;
    int16_t nPlanes, masking, compression, colorMapBits;
    uint16_t planePick, planeOnOff, planeMask;
    uint8_t xAspect, yAspect;
    int64_t fileSize;
    int64_t colorMapAt;          // "CMAP" header position, -1 when none
    int64_t bodyAt, bodyLength;  // "BODY" data
    uint32_t viewModes;          // "CAMG", 0 when none
    int16_t mapEntries;
    uint8_t map[256][3];         // the file's colour map, widened

    // How the rows go to and from the host.
    Boolean ham;
    int16_t hamDataBits;         // 4 (six planes) or 6 (eight planes)
    Boolean bitmap;
    Boolean complement;          // bitmap bytes complemented between file and host
    Boolean rgb;                 // 24 planes
    int32_t l;                   // bytes per plane row
    int32_t filePlanes;          // planes per row in the file
    int32_t rowStride;
    int32_t rowsPerChunk, chunkRows, rowsDone;

    // Buffers from the host's buffer suite.
    BufferID pixelID, planeID, packedID, hamID;
    uint8_t *pixel, *plane, *packed, *hamLine;
    int32_t packedSize, packedFill, packedPos;
    int64_t bodyNext;            // next unread "BODY" byte
    // ByteRun1 is one stream over the whole body: a run or literal that a
    // writer carried past the end of a plane row (or of a chunk of rows)
    // goes on in the next.
    int32_t runLeft, literalLeft;
    uint8_t runByte;

    // Writing.
    Boolean layoutChosen;
    int16_t layoutMode;
    int32_t colorCount;
    uint8_t highIndex;           // written for values at or above colorCount
    int64_t bodySizeAt;          // position of the "BODY" size field
    int64_t filePosition;        // end of what is written
};

// The file as the byte helpers see it: the host's reference number,
// big-endian.
inline fmtcommon::FormatFile File(const IffGlobals &g)
{
    fmtcommon::FormatFile f;
    f.refNum = FormatFileRefNum(g.stuff);
    f.order = fmtcommon::ByteOrder::bigEndian;
    return f;
}

void WriteRevertInfo(IffGlobals &g);
OSErr AllocateBuffer(IffGlobals &g, int64_t size, BufferID &id, uint8_t *&ptr);
void ReleaseBuffers(IffGlobals &g);
// Rows per chunk from the layout in g (l, filePlanes, compression, rowStride).
int32_t ChunkRows(const IffGlobals &g);

void DoReadStart(IffGlobals &g);
void DoReadContinue(IffGlobals &g);
void DoReadFinish(IffGlobals &g);

void ValidateInfo(IffGlobals &g);
void DoOptionsStart(IffGlobals &g);
void DoEstimateStart(IffGlobals &g);
void DoWriteStart(IffGlobals &g);
void DoWriteContinue(IffGlobals &g);
void DoWriteFinish(IffGlobals &g);

// The estimate of a layout: the fixed part of the file and the bounds.
struct SizeEstimate {
    int64_t minBytes, maxBytes;
};
SizeEstimate EstimateSize(int32_t width, int32_t height, int nPlanes);

}  // namespace iffimage
