// Mezzotint's globals, kept in a relocatable block through the data cell
// and worked on as a copy during each call.
#pragma once

#include <cstdint>

#include "protocol/FilterRecord.h"

constexpr int16_t kMezzotintAboutID = 16000;
constexpr int16_t kMezzotintDialogID = 16001;
enum MezzotintItem : int16_t {
    kMezzotintOK = 1,
    kMezzotintCancel = 2,
    kMezzotintOutline = 3,
    kMezzotintPreview = 4,
    kMezzotintTypeMenu = 5,
};

struct MezzotintGlobals {
    int16_t resultCode;
    FilterRecord *record;
    BufferID applyTable;      // 64 KB of decisions
    BufferID noiseBytes;      // target width + 32 + 32768 bytes
    BufferID noiseRows;       // target height + 8 row offsets
    int16_t noiseSmoothing;   // the smoothing the noise was made with; -1 for none yet
    BufferID bump;            // the shaped noise of the current tile
    int32_t bumpBytes;        // its allocated size
    int32_t bumpStride;
    Rect bumpArea;            // what its valid part covers, in image coordinates
    int16_t bumpSmoothing, bumpKind;
    int32_t total, done;
    int16_t smoothing, kind;  // of the current pattern type
    uint8_t patternType;
};

// Shapes the noise for dstRect (reusing the last tile's when it covers the
// rectangle) and writes every output plane of dstRect; false on a buffer
// error (resultCode holds it).
bool DoFilterRect(MezzotintGlobals &g);
// Sets the next rectangle and plane: the next plane of the tile, then the
// next tile in row-major order; after the last, empty rectangles.
void NextStep(FilterRecord *r);
// The first 64 x 64 tile at the target's top-left, plane 0.
void FirstTile(FilterRecord *r);
// Frees the three tables and the bump buffer.
void FreeBuffers(MezzotintGlobals &g);

// The dialog (MezzotintDialog.cpp): true on OK, false on Cancel.
bool ReallyDoParameters(MezzotintGlobals &g);
