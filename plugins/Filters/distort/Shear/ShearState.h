// Shear's state block, kept through the data cell for the life of the
// module, and the procedures the entry, the editor and the tests share.
#pragma once

#include "DistortCommon.h"
#include "ShearSettings.h"
#include "ridedu/quickdraw/QuickDraw.h"

constexpr int16_t kShearDialogID = 16351;
constexpr int16_t kShearAboutID = 16000;
constexpr int16_t kShearFullAlertID = 16009;  // a 51st point is refused
enum ShearItem : int16_t {
    kShearOK = 1,
    kShearCancel = 2,
    kShearOutline = 3,
    kShearWrapButton = 5,
    kShearEdgeButton = 6,
    kShearEditor = 7,
    kShearReset = 8,
    kShearPreview = 9,
};

// Rows per band: 128 at the least, else the largest multiple of 128 whose
// band stays below this many pixels.
constexpr int32_t kShearBandPixels = 131072;

using FixedProc = Fixed (*)(Fixed, Fixed);

struct ShearState {
    distort::CommonState common;  // record, resultCode, inDialog, width, height, progress
    int16_t edgeMode, pointCount, firstPoint, lastPoint;
    int16_t runStart, runEnd;     // the spline run being solved
    int16_t segmentTop;           // rows of the segment being evaluated
    int32_t segmentBottom;
    Fixed *curveTarget;           // what the spline evaluation writes: diagramCurve or rowShifts
    Fixed *rowShifts;             // entry y + 1: the source offset of row y (height + 8 entries)
    Fixed diagramCurve[kShearEditorSize + 1];  // the curve in editor rows 0..128
    Fixed pointShift[kShearMaxPoints];
    int32_t pointRow[kShearMaxPoints];
    Fixed slopes[kShearMaxPoints];
    DialogPtr dialog;
    int32_t widthFixed;           // width x 65536
    int32_t bandHeight;
    Fixed *positions;             // one horizontal position per output pixel of a band
    int32_t positionRows;         // rows the positions buffer holds
    GrafPort gridImage, workImage;
    bool gridOpen, workOpen;
    Rect curveBox, limitBox, wideClip, curveLocal;
    FixedProc fixMulPtr, fixDivPtr;
    // The points as they were before a preview scaled them (saveOffArrays).
    Fixed savedCurve[kShearEditorSize + 1];
    Fixed savedShift[kShearMaxPoints];
    int32_t savedRow[kShearMaxPoints];
};

// ---- ShearSpline.cpp ----
// FitCurve, then Interpolate into curveTarget.
void Spline(ShearState &s);
// The run of points to solve (all of them), then the slopes at the points.
void FitCurve(ShearState &s);
// The starting slopes of the run runStart..runEnd.
void FindSpline(ShearState &s);
// Cubic Hermite segments between neighbouring points into curveTarget.
void Interpolate(ShearState &s);
// The host's FixMul and FixDiv, fetched by their trap numbers.
void FetchFixedRoutines(ShearState &s);

// ---- ShearMapping.cpp ----
// Rows per band for a target `width` pixels wide and `height` rows high.
int32_t ShearBandHeight(int32_t width, int32_t height);
// The working curve from a settings record (the defaults when it is unsound).
void LoadCurve(ShearState &s, const ShearSettings &settings);
void StoreCurve(const ShearState &s, ShearSettings &settings);
// Size of the area being sheared: the preview rectangle in the dialog, the
// target otherwise.
void doSetup(ShearState &s);
// rowShifts for the current height (scales the points in place when the
// height is 128 or more).
void fillArrays(ShearState &s);
// rowShifts, filled, and positions; false (resultNoMemory, nothing left
// allocated) when memory runs out.
bool doAllocate(ShearState &s);
void doCleanup(ShearState &s);
// One row of positions for source offset e (Fixed): the wrapped or the
// edge-limited column positions of `width` pixels.
void ShearRowPositions(Fixed e, int32_t width, int16_t edgeMode, Fixed *out);
// One band (or the preview): positions, then every plane sampled.
void doFilterRect(ShearState &s);
// After a band: on to the next one, or empty rectangles after the last.
void NextBand(ShearState &s);
// dstRect = srcRect = the first band of the target.
void FirstBand(ShearState &s);
// OK in the editor: full resolution, the first band as input and output,
// and the tables for the whole target (resultNoMemory when they cannot be
// made).
void ShearAccepted(ShearState &s);

// ---- ShearDialog.cpp ----
// The editor: true on OK, false on Cancel or failure (resultCode says which).
bool ReallyDoParameters(ShearState &s);
void saveOffArrays(ShearState &s);
void restoreArrays(ShearState &s);
// The first point within 4 rows of editor row r, whatever its column; -1 when none.
int32_t Checkit(const ShearState &s, int32_t r);
