// The flare module's state, kept through the data cell for the life of the
// module.
#pragma once

#include "FlareDraw.h"
#include "FlareSettings.h"
#include "protocol/FilterRecord.h"
#include "ridedu/windows/Dialogs.h"

constexpr int16_t kFlareAboutID = 16000;
constexpr int16_t kFlareDialogID = 16001;
constexpr int16_t kFlarePreciseID = 16100;

enum FlareItem : int16_t {
    kFlareOK = 1,
    kFlareCancel = 2,
    kFlareOutline = 3,
    kFlarePreview = 4,
    kFlareBrightnessText = 7,
    kFlareSlider = 9,
    kFlareFirstLens = 11,  // 11..14: lens 0..3
    kFlareLastLens = 14,
    kFlareLeft = 28,       // pseudo-items of the arrow keys
    kFlareRight = 29,
    kFlareUp = 30,
    kFlareDown = 31,
};
enum FlarePreciseItem : int16_t { kPreciseX = 5, kPreciseY = 6 };

struct FlareState {
    flare::FlareGlobals g;
    FilterRecord *record;
    // The dialog's working copies.
    DialogPtr dialog;
    int16_t crossH, crossV;        // crosshair, proxy pixels
    float fracX, fracY;            // the centre as fractions
    int16_t brightness, lensType;
    int16_t proxyWidth, proxyHeight;
    int32_t proxyPlanes;
    Rect proxyRect;                // the proxy centred in the preview item
    Rect previewRect, sliderRect;
    bool stale;                    // brightness typed, preview not redrawn
    bool preciseOpen;
    bool previewFailed;            // no memory for the preview's tables              // the filter's keys for the precise dialog
    uint16_t clickModifiers;       // of the last mouse-down
    uint8_t *saved;                // the untouched proxy (dialog only)
    uint8_t *preview;              // the proxy with the flare drawn
    flare::FlareRender render;
};

// The dialog (FlareDialog.cpp): true on OK, with the settings written back;
// false on Cancel or failure (resultCode says which).
bool ReallyDoParameters(FlareState &s);

// The precise-position dialog's number forms: whole part, ".", two digits
// of hundredths; and a number with up to three decimals (false for text
// that is no number).
void floattostring(float value, Str255 text);
bool stringtofloat(ConstStr255Param text, float *value);

// The slider: the brightness for a mouse x, and the thumb's x.
int16_t SliderBrightness(int32_t mouseH, int32_t sliderLeft);
int32_t SliderThumb(int16_t brightness, int32_t sliderLeft);
