// Twirl's state block, kept through the data cell for the life of the module.
#pragma once

#include "DistortCommon.h"
#include "ridedu/quickdraw/QuickDraw.h"

constexpr int16_t kTwirlDialogID = 16001;
constexpr int16_t kTwirlAboutID = 16000;
enum TwirlItem : int16_t {
    kTwirlOK = 1,
    kTwirlCancel = 2,
    kTwirlOutline = 3,
    kTwirlAngleField = 4,
    kTwirlDiagram = 6,
    kTwirlSlider = 7,
    kTwirlPreview = 8,
};

struct TwirlState {
    distort::CommonState common;  // record, resultCode, inDialog, method, size, tiles, progress, pairs
    int16_t centerH, centerV;
    int32_t tableSize;            // N, the largest radius index
    int16_t angle;
    Fixed ratioHW, ratioWH;
    Fract *sineTable, *cosineTable;  // N + 2 entries each
    Fract previewSine[64], previewCosine[64];
    GrafPort offscreen;           // the diagram, drawn off screen
    bool offscreenOpen;
    void *dialog;                 // the dialog while it is up
    Rect diagramRect, sliderRect, diagramLocal;
    uint8_t diagramPoints[2][4][64];  // horizontal, then vertical coordinates of four arms
};

// The rotation tables for the current width, height and angle.
void DoSetup(TwirlState &s);
// One tile (or the preview): CoordPairs, then sampling of every plane.
void doFilterRect(TwirlState &s);
// One row of CoordPairs (row y of the target, columns left..left+cols-1),
// as doFilterRect makes them; allowVector false keeps to the scalar code,
// which the vector code must match exactly.
void TwirlMapRow(const TwirlState &s, int32_t y, int32_t left, int32_t cols, CoordPair *pairs, bool allowVector);
// The diagram's own small tables for the current angle.
void CalcPrev(TwirlState &s);
// The four arms of the diagram from the preview tables.
void CalcDiagramPoints(TwirlState &s);
// The angle for a slider position d pixels right of the slider's centre.
int16_t SliderAngle(int32_t d);
// The slider thumb's offset from the centre for an angle.
int32_t SliderOffset(int16_t angle);
// Frees what start allocated.
void FreeTables(TwirlState &s);
// Allocates the tables and the pairs buffer for the current target.
bool AllocateTables(TwirlState &s);
