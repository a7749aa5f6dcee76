// Displace's state block, kept through the data cell for the life of the
// module, and the procedures its files share.
#pragma once

#include "DistortCommon.h"
#include "ridedu/files/Files.h"

constexpr int16_t kDisplaceDialogID = 16301;
constexpr int16_t kDisplaceAboutID = 16000;
constexpr int16_t kDisplaceFileDialogID = 16023;
constexpr int16_t kDisplaceDepthAlertID = 16309;   // the map's depth is not 8 bits
constexpr int16_t kDisplaceFormatAlertID = 16310;  // not a map this filter reads
constexpr int16_t kDisplacePromptList = 128;       // 'STR#': item 1 is the file dialog's prompt
constexpr int16_t kDisplaceFilePromptItem = 10;
constexpr int32_t kDisplaceTileSize = 128;  // tiles of at most 128 x 128
constexpr int16_t kDisplaceMapResource = 1000;      // '8BIM' 1000: channels, rows, columns, depth
constexpr OSType kDisplaceMapType = FourCC("8BIM");
constexpr OSType kDisplaceDocumentType = FourCC("8BLG");
constexpr int32_t kDisplaceMaxSide = 30000;

enum DisplaceItem : int16_t {
    kDisplaceOK = 1,
    kDisplaceCancel = 2,
    kDisplaceOutline = 3,
    kDisplaceStretchButton = 4,
    kDisplaceTileButton = 5,
    kDisplaceHorizontalField = 6,
    kDisplaceVerticalField = 7,
    kDisplaceWrapButton = 12,
    kDisplaceHandOnButton = 13,
};

struct DisplaceState {
    distort::CommonState common;  // record, resultCode, method, sizes, tiles, progress, pairs
    int16_t mapFile;              // the open map file, 0 when none
    uint8_t *mapPlane0;           // the map's first channel, rows x columns bytes
    uint8_t *mapPlane1;           // right behind it, the second (or the first again)
    Fixed mapScaleH, mapScaleV;   // map columns / target width, map rows / target height
    int16_t mapMode;
    int16_t planesUsed;           // map channels used, 1 or 2
    int16_t mapChannels;          // the file's channels, at most 2
    int32_t mapRows, mapColumns;
    Fixed heightMax, widthMax;    // (height - 1) and (width - 1) x 65536
    Fixed heightFixed, widthFixed;
    Fixed scaleH, scaleV;         // the scales / 100
    uint8_t *scaledMap;           // stretch mode: the map resampled to the tile, two channels
    int16_t fileChannels;         // channels as stored in a native document
    int16_t edgeMode;
    // The move of each map value, FixMul(scale, (value - 128) x 65536).
    Fixed moveH[256], moveV[256];
    // Dialog values while the dialog is up.
    int16_t dialogMapMode, dialogEdgeMode;
};

// The map, read from a file the user picks (DisplaceMap.cpp). GetMap runs
// the file dialog and reads the file; ReadMapFile reads a chosen file of
// the given type. Both leave mapPlane0/1, the sizes and the scales set, or
// resultCode set and nothing allocated.
void GetMap(DisplaceState &s);
void ReadMapFile(DisplaceState &s, const FSSpec &fileSpec, OSType type);
void FreeMap(DisplaceState &s);

// The moves of every map value from scaleH and scaleV (DisplaceMapping.cpp).
void PrepareMoves(DisplaceState &s);
// One tile: the map resampled to it (stretch) or repeated (tile),
// CoordPairs from it, then sampling, row by row.
void doFilterRect(DisplaceState &s);
// Fills one row of pairs (row r of the target, columns c0 .. c0 + cols - 1)
// from the map bytes a (horizontal) and b (vertical) of each pixel, with
// the moves PrepareMoves made.
void DisplaceRow(const DisplaceState &s, int32_t r, int32_t c0, int32_t cols, const uint8_t *a, const uint8_t *b,
                 CoordPair *pairs);
// Where a map value moves a position along one axis: p x 65536 plus the
// scaled move, computed in 64 bits, then wrapped round the modulus (wrap)
// or limited to [-65536, modulus] (hand on).
Fixed DisplacePosition(int32_t p, int32_t value, Fixed scale, Fixed modulus, int16_t edgeMode);

// The dialog (DisplaceDialog.cpp): true on OK, false on Cancel or failure
// (resultCode says which).
bool ReallyDoParameters(DisplaceState &s);
