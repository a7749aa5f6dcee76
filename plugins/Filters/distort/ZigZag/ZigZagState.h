// ZigZag's state block, kept through the data cell for the life of the module.
#pragma once

#include "DistortCommon.h"
#include "ridedu/quickdraw/QuickDraw.h"

constexpr int16_t kZigZagDialogID = 16251;
constexpr int16_t kZigZagAboutID = 16000;
enum ZigZagItem : int16_t {
    kZigZagOK = 1,
    kZigZagCancel = 2,
    kZigZagOutline = 3,
    kZigZagAmountField = 4,
    kZigZagPreview = 5,
    kZigZagRidgesField = 7,
    kZigZagAroundButton = 9,
    kZigZagOutButton = 10,
    kZigZagPondButton = 11,
    kZigZagRidgesSlider = 12,
    kZigZagDiagram = 13,
    kZigZagAmountSlider = 14,
};

constexpr int32_t kZigZagAngles = 4097;  // entries of the angle tables

struct ZigZagState {
    distort::CommonState common;  // record, resultCode, inDialog, method, size, tiles, progress, pairs
    int16_t centerH, centerV;
    int32_t tableSize;   // N, the largest radius index (1/8 pixel)
    int32_t radius;      // M, the circle's radius (1/8 pixel)
    int32_t entries;     // entries allocated in index and factor: N + 2 of the target
    Fixed ratioHW, ratioWH;
    int16_t amount, ridges, style;
    Fract *sine, *cosine;  // style 0: kZigZagAngles entries each
    uint16_t *index;       // style 0: angle index per radius
    Fixed *factor;         // style 1: scale factor per radius; style 2: shift per radius
    int16_t tablesStyle;   // the style the tables were filled for
    int64_t largestFactor; // the largest magnitude in factor (bounds the vector rows); -1 before the tables are filled
    // The dialog.
    void *dialog;
    GrafPort offscreen;
    bool offscreenOpen;
    Rect diagramRect, diagramLocal, amountSliderRect, ridgesSliderRect;
};

// The tables for the current area and settings.
void DoSetup(ZigZagState &s);
// One tile (or the preview): CoordPairs, then sampling of every plane.
void doFilterRect(ZigZagState &s);
// One row of CoordPairs (row y of the current area, columns
// left..left+cols-1), as doFilterRect makes them; allowVector false keeps to
// the scalar code, which the vector code must match exactly.
void ZigZagMapRow(const ZigZagState &s, int32_t y, int32_t left, int32_t cols, CoordPair *pairs, bool allowVector);
// True when the vector rows' bounds hold for the current area and tables.
bool ZigZagVectorFits(const ZigZagState &s);
// Allocates the tables and the pairs buffer for the current target; frees them.
bool AllocateTables(ZigZagState &s);
void Cleanup(ZigZagState &s);

// The ridges slider: the thumb's offset from the item's left edge, and the
// ridges for a mouse that far from it.
int32_t RidgesThumb(int16_t ridges);
int16_t RidgesValue(int32_t mouseFromLeft);
// The diagram's profile: for each of `n` points from the centre (0) to the
// edge of the circle, the displacement's strength, -1..1 scaled by 2^14.
void CalcProfile(const ZigZagState &s, int32_t n, int16_t *out);
