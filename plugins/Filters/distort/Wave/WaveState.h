// Wave's state block, kept through the data cell for the life of the module.
#pragma once

#include "DistortCommon.h"
#include "WaveSettings.h"

constexpr int16_t kWaveDialogID = 16201;
constexpr int16_t kWaveAboutID = 16000;
enum WaveItem : int16_t {
    kWaveOK = 1,
    kWaveCancel = 2,
    kWaveOutline = 3,
    kWaveGeneratorsField = 4,
    kWaveMinWavelengthField = 5,
    kWaveMaxWavelengthField = 6,
    kWaveMinAmplitudeField = 7,
    kWaveMaxAmplitudeField = 9,
    kWaveHorizontalField = 10,
    kWaveVerticalField = 11,
    kWaveSineButton = 20,
    kWaveTriangleButton = 21,
    kWaveSquareButton = 22,
    kWaveWrapButton = 26,
    kWaveRepeatButton = 27,
    kWaveGeneratorsSlider = 28,
    kWaveWavelengthSlider = 29,
    kWaveAmplitudeSlider = 30,
    kWaveHorizontalSlider = 31,
    kWaveVerticalSlider = 32,
    kWavePreview = 33,
    kWaveNewSeedButton = 34,
};

struct WaveState {
    distort::CommonState common;  // record, resultCode, inDialog, method, size, tiles, progress, pairs
    WaveValues v;                 // the settings in use
    bool seedRenewed;             // the dialog drew a new seed
    // Displacements in Fixed, summed in 64 bits so that many generators at
    // large amplitudes cannot overflow: columnShift[x] moves column x
    // vertically (width + 1 entries), rowShift[y] moves row y horizontally
    // (height + 1 entries).
    int64_t *columnShift, *rowShift;
    int64_t *columnWrap, *rowWrap;    // the same, reduced for wrapping around
    int32_t *columnShift32;           // the column shifts in 32 bits (after the wrapped ones)
    int32_t shiftsFitWidth, shiftsFitHeight;  // the area columnShift32 was made for; -1 when none fits
    int32_t shiftColumns, shiftRows;  // entries allocated
    void *dialog;
    Rect sliderRects[5];  // generators, wavelength, amplitude, horizontal, vertical
};

// The random sequence: each value is the Fract cosine of the one before,
// taken as a Fixed angle.
uint32_t WaveRandom(uint32_t previous);
// Fills columnShift and rowShift for the current area and settings.
void DoSetup(WaveState &s);
// One tile (or the preview): CoordPairs, then sampling of every plane.
void doFilterRect(WaveState &s);
// One row of CoordPairs (row y of the current area, columns
// left..left+cols-1), as doFilterRect makes them; allowFast false keeps to
// the general code, which the fast code must match exactly.
void WaveMapRow(const WaveState &s, int32_t y, int32_t left, int32_t cols, CoordPair *pairs, bool allowFast);
// True when the shifts of the current area fit the 32-bit fast rows.
bool WaveShiftsFit(const WaveState &s);
// Allocates the shift tables and the pairs buffer for the current target
// (and preview); frees them again.
bool AllocateTables(WaveState &s);
void FreeTables(WaveState &s);

// The sliders. Quadratic ones (generators, wavelengths, amplitudes) cover
// 1..999 over 208 pixels; linear ones (scales) 0..100 over 46 pixels.
// Thumb positions are relative to the item's left edge; the thumb is drawn
// 5 pixels right of its position.
int32_t QuadraticThumb(int32_t v);
int32_t QuadraticValue(int32_t mouseFromLeft);
int32_t LinearThumb(int32_t v);
int32_t LinearValue(int32_t mouseFromLeft);
// On a two-thumb slider: true when a press at `mouseFromLeft` moves the
// minimum thumb, false for the maximum one.
bool MovesMinimumThumb(int32_t mouseFromLeft, int32_t minValue, int32_t maxValue);
