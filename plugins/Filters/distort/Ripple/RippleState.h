// Ripple's state block, kept through the data cell for the life of the module.
#pragma once

#include "DistortCommon.h"

constexpr int16_t kRippleDialogID = 16151;
constexpr int16_t kRippleAboutID = 16000;
enum RippleItem : int16_t {
    kRippleOK = 1,
    kRippleCancel = 2,
    kRippleOutline = 3,
    kRippleAmountField = 4,
    kRippleSmallButton = 6,
    kRippleMediumButton = 7,
    kRippleLargeButton = 8,
    kRippleSlider = 9,
    kRipplePreview = 10,
};

constexpr int32_t kRippleMapSide = 100;    // a map is 100 rows of 100 displacements
constexpr int32_t kRippleMapPeriod = 99;   // of which rows and columns 0..98 are used
constexpr int32_t kRippleColumnOffset = 37; // columns are shifted against rows
constexpr OSType kRippleMapType = 0x44534D50;  // 'DSMP'

struct RippleState {
    distort::CommonState common;  // record, resultCode, inDialog, method, size, tiles, progress, pairs
    int16_t amount, size;
    Handle map;  // the scaled map: a detached, locked copy of the 'DSMP' resource, native Fixed
    int16_t rowStart[kRippleMapSide + 1];  // rowStart[n] = 100 n
    // The scaled shifts as (v, h) pairs, each map row laid out twice over;
    // filled with the map, for the vector rows.
    CoordPair shifts[kRippleMapPeriod][2 * kRippleMapPeriod];
    int64_t largestShift;  // the largest magnitude among the shifts
    bool shiftsReady;
    Rect sliderRect;
    void *dialog;
};

// Loads the map of the current size afresh and scales it by the amount (and
// the preview's sampling step). resNotFound when the map is missing or short.
void DoSetup(RippleState &s);
// Disposes of the scaled map.
void freeDSMPresource(RippleState &s);
// One tile (or the preview): CoordPairs, then sampling of every plane.
void doFilterRect(RippleState &s);
// One row of CoordPairs (row y of the current area, columns
// left..left+cols-1), as doFilterRect makes them; allowVector false keeps to
// the scalar code, which the vector code must match exactly.
void RippleMapRow(const RippleState &s, int32_t y, int32_t left, int32_t cols, CoordPair *pairs, bool allowVector);
// True when the vector rows' bounds hold for the current area and map.
bool RippleVectorFits(const RippleState &s);
// Allocates the pairs buffer and fills rowStart; frees what start allocated.
bool AllocateTables(RippleState &s);
void FreeTables(RippleState &s);
