// Pinch's state block, kept through the data cell for the life of the module.
#pragma once

#include "DistortCommon.h"
#include "OctantDiagram.h"

constexpr int16_t kPinchDialogID = 16051;
constexpr int16_t kPinchAboutID = 16000;
enum PinchItem : int16_t {
    kPinchOK = 1,
    kPinchCancel = 2,
    kPinchOutline = 3,
    kPinchAmountField = 4,
    kPinchSlider = 7,
    kPinchDiagram = 8,
    kPinchPreview = 9,
};

struct PinchState {
    distort::CommonState common;  // record, resultCode, inDialog, method, size, tiles, progress, pairs
    int16_t centerH, centerV;
    int32_t tableSize;            // N, the largest radius index of the current area
    int32_t tableEntries;         // entries allocated in start
    int16_t amount;
    Fixed ratioHW, ratioWH;
    Fixed *scaleTable;            // N + 2 entries: the radius index of a corner reaches N + 1
    int64_t largestScale;         // the largest magnitude in scaleTable (bounds the vector row)
    Fixed previewTable[distort::kDiagramEntries];
    distort::Diagram diagram;
    void *dialog;                 // the dialog while it is up
    Rect sliderRect;
};

// The scale table for the current width, height and amount.
void DoSetup(PinchState &s);
// One tile (or the preview): CoordPairs, then sampling of every plane.
void doFilterRect(PinchState &s);
// One row of CoordPairs (row y of the current area, columns
// left..left+cols-1), as doFilterRect makes them; allowVector false keeps to
// the scalar code, which the vector code must match exactly.
void PinchMapRow(const PinchState &s, int32_t y, int32_t left, int32_t cols, CoordPair *pairs, bool allowVector);
// True when the vector row's bounds hold for the current area and table.
bool PinchVectorFits(const PinchState &s);
// The diagram's table: the forward motion (amount negated) for radii 0..100
// of a 64-pixel circle.
void CalcPrev(PinchState &s);
// Allocates the table and the pairs buffer for the current target.
bool AllocateTables(PinchState &s);
// Frees what start allocated.
void FreeTables(PinchState &s);
// The table entry for radius index i of a circle of radius M (quarter pixels).
Fixed PinchScale(int32_t i, int32_t M, int16_t amount);
