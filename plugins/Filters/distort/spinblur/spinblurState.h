// spinblur's state block, kept through the data cell for the life of the
// module, and the routines its parts share.
#pragma once

#include <cstdint>

#include "DistortCommon.h"
#include "protocol/HostProcs.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "ridedu/windows/Dialogs.h"

constexpr int16_t kSpinBlurAboutID = 16000;
constexpr int16_t kSpinBlurDialogID = 16001;
enum SpinBlurItem : int16_t {
    kSpinBlurOK = 1,
    kSpinBlurCancel = 2,
    kSpinBlurOutline = 3,
    kSpinBlurSpin = 4,
    kSpinBlurZoom = 5,
    kSpinBlurAmountField = 6,
    kSpinBlurDraft = 7,
    kSpinBlurGood = 11,
    kSpinBlurBest = 12,
    kSpinBlurBox = 13,
    kSpinBlurSlider = 15,
};

constexpr int32_t kBandRows = 256;
constexpr int32_t kTableEntries = 1025;          // spin and zoom tables, j = 0 .. 1024
constexpr int32_t kWeightRows = 33;              // fractions 0/32 .. 32/32
constexpr int32_t kWeightBlockBytes = 2 * kWeightRows * 256;
constexpr int32_t kFloatBlockBytes = kTableEntries * 3 * int32_t(sizeof(float));  // 12300
constexpr int32_t kJitterEntries = 32;
constexpr int32_t kRandomSeed = 666;
constexpr int32_t kJitterDraws = 132;
constexpr int32_t kBoxSize = 128;

struct SpinBlurState;
// The diagram's two line routines: through the vector port or QuickDraw.
typedef void (*DiagramLineProc)(SpinBlurState &s, Fixed h, Fixed v);

struct SpinBlurState {
    distort::CommonState common;  // record, resultCode, inDialog
    // The settings of the run.
    int16_t amount, method, quality;
    int16_t boxH, boxV;           // the centre in the 128 x 128 diagram
    int16_t planes;               // planeCount
    int32_t maxSamples;
    int32_t height, width;        // the target
    int32_t maxRadius;            // the diagonal in quarter pixels
    Fixed maxV, maxH;             // the clamp of sample positions
    int32_t neighbourV, neighbourH;  // bytes to the next row and column of a 2 x 2 cell
    int32_t randomState;
    uint8_t *weightLow, *weightHigh;  // 33 x 256 each, one block
    float *spinTable;             // 1025 (sine, cosine) pairs; zoomTable follows in the block
    float *zoomTable;             // 1025 scale factors
    int16_t *sampleCount, *sampleStep;  // maxRadius entries each
    int16_t jitter[kJitterEntries];
    uint32_t pixelCounter;        // runs on across bands and runs
    int32_t centreH4, centreV4;   // the centre in quarter pixels
    Fixed centreH, centreV;       // the centre in pixels

    // The dialog.
    DialogPtr dialog;
    Rect sliderRect, boxRect, boxLocal;
    GrafPort offscreen;
    bool offscreenOpen;
    ZGMPortPtr port;
    DiagramLineProc moveTo, lineTo;
};

// The random generator: x = 16807 x mod 2^31 - 1.
int32_t MyRandom(int32_t x);
// The 32 radius jitters (0 to 16 quarter pixels) and the generator's state
// after the 132 draws from 666 they come from.
int32_t MakeJitter(int16_t jitter[kJitterEntries]);
// The two interpolation tables: low[i][v] + high[i][v] = v.
void BuildMaps(uint8_t *weightLow, uint8_t *weightHigh);
// The cap on samples per pixel by quality: 4, 16, 255 (0 for an unknown one).
int32_t MaxSamplesFor(int16_t quality);

// Start's work after the settings are in the state: the sizes, the centre,
// the four blocks and their tables. False when memory runs out (nothing
// then stays allocated).
bool SetUpBlur(SpinBlurState &s, const FilterRecord *record);
// Frees what SetUpBlur allocated; pointers cleared.
void FreeBlur(SpinBlurState &s);
// One band: every row of dstRect.
void DoSpinBlur(SpinBlurState &s);

// The source as the AVX2 form reads it: lastSafe is the largest offset at
// which four bytes can be read (the bottom-right corner of a cell is read
// as four bytes); the form is used when every offset fits 31 bits.
struct VectorSource {
    const uint8_t *src;
    int32_t rowStride, neighbourV, lastSafe;
};
// The AVX2 form is used when the processor has it and tests allow it.
bool SpinBlurVectorAvailable();
void SetSpinBlurVector(bool allowed);
// The sums of one pixel's n samples (phase, step as the scalar loop) for up
// to four planes; false, with nothing summed, when a sample lies too near
// the end of the source, where the scalar loop takes the pixel.
bool SumSamplesAVX2(const SpinBlurState &s, const VectorSource &in, float dxF, float dyF, int32_t phase,
                    int32_t step, int32_t n, uint32_t sums[4]);

// The dialog (spinblurDialog.cpp): true on OK with the settings stored.
bool ReallyDoParameters(SpinBlurState &s);
// The diagram in the current port for amount, method and centre, through
// s.moveTo and s.lineTo.
void DoX(SpinBlurState &s);
// The amount for the mouse at h in a slider whose left edge is at `left`.
int16_t SliderAmount(int32_t h, int32_t left);
