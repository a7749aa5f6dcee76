// Spherize's state block, kept through the data cell for the life of the
// module.
#pragma once

#include "DistortCommon.h"
#include "OctantDiagram.h"

constexpr int16_t kSpherizeDialogID = 16101;
constexpr int16_t kSpherizeAboutID = 16000;
enum SpherizeItem : int16_t {
    kSpherizeOK = 1,
    kSpherizeCancel = 2,
    kSpherizeOutline = 3,
    kSpherizeAmountField = 4,
    kSpherizeSlider = 7,
    kSpherizeDiagram = 8,
    kSpherizePreview = 9,
    kSpherizeNormalButton = 10,  // then horizontal only, vertical only
    kSpherizeVerticalButton = 12,
};

struct SpherizeState {
    distort::CommonState common;  // record, resultCode, inDialog, method, size, tiles, progress, pairs
    int16_t centerH, centerV;
    int32_t tableSize;            // N, the largest radius index of the current area
    int32_t tableEntries;         // entries allocated in start
    int16_t amount, mode;
    Fixed ratioHW, ratioWH;
    Fixed *ratioTable;            // N + 2 entries: the radius index of a corner reaches N + 1
    int64_t largestRatio;         // the largest magnitude in ratioTable (bounds the vector row)
    Fixed previewTable[distort::kDiagramEntries];
    distort::Diagram diagram;
    void *dialog;                 // the dialog while it is up
    Rect sliderRect;
};

// The ratio table for the current width, height and amount.
void DoSetup(SpherizeState &s);
// One tile (or the preview): positions, then sampling of every plane.
void doFilterRect(SpherizeState &s);
// One row of CoordPairs (row y of the current area, columns
// left..left+cols-1), as doFilterRect makes them; allowVector false keeps to
// the scalar code, which the vector code must match exactly.
void SpherizeMapRow(const SpherizeState &s, int32_t y, int32_t left, int32_t cols, CoordPair *pairs,
                    bool allowVector);
// True when the normal mode's vector row's bounds hold for the current
// area and table.
bool SpherizeVectorFits(const SpherizeState &s);
// The diagram's table: the forward motion for radii 0..100 of a 63-pixel
// circle.
void CalcPrev(SpherizeState &s);
// Allocates the table and the pairs buffer for the current target.
bool AllocateTables(SpherizeState &s);
// Frees what start allocated.
void FreeTables(SpherizeState &s);
// The factor for radius index i of a circle of radius R (quarter pixels; the
// table divides by R = M - 4), with `scale` 100 for the filter and 101 for
// the diagram. The sine branch (taken for negative amounts) pinches, the
// arc-sine branch bulges.
Fixed SpherizeRatio(int32_t i, int32_t R, int16_t amount, int32_t scale, bool sineBranch);
