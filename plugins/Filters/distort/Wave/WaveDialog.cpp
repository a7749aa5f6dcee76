// Wave's dialog: seven number fields with their sliders (two of them with
// a thumb for the minimum and one for the maximum), the wave type and edge
// buttons, the new-seed button and the live preview.
#include <cstdlib>

#include "WaveSettings.h"
#include "WaveState.h"
#include "protocol/Results.h"
#include "ridedu/windows/Dialogs.h"
#include "ridedu/events/Events.h"
#include "ridedu/os/OSUtils.h"
#include "ridedu/quickdraw/QuickDraw.h"
#include "utils/DialogUtilities.h"
#include "utils/Proxies.h"

namespace {

// Slider indices; SliderItem adds them to kWaveGeneratorsSlider and sliderRects is indexed by
// them, so this order must follow the dialog's item numbers 28 to 32.
enum Slider { kGenerators, kWavelength, kAmplitude, kHorizontal, kVertical, kSliderCount };

WaveSettings *Settings(WaveState &s) { return reinterpret_cast<WaveSettings *>(*s.common.record->parameterHandle); }

int16_t SliderItem(int k) { return int16_t(kWaveGeneratorsSlider + k); }

// A number field: which value it holds and its range now (the minimums and
// maximums bound each other).
struct Field {
    int16_t item;
    // A member pointer into WaveValues, so one table serves stuffing, reading and applying every
    // field.
    int32_t WaveValues::*value;
    // The slider to redraw when the value changes; a minimum and its maximum share one slider.
    int slider;
};
// Fields are stuffed and, on OK, checked in this order.
constexpr Field kFields[] = {
    {kWaveGeneratorsField, &WaveValues::generators, kGenerators},
    {kWaveMinWavelengthField, &WaveValues::minWavelength, kWavelength},
    {kWaveMaxWavelengthField, &WaveValues::maxWavelength, kWavelength},
    {kWaveMinAmplitudeField, &WaveValues::minAmplitude, kAmplitude},
    {kWaveMaxAmplitudeField, &WaveValues::maxAmplitude, kAmplitude},
    {kWaveHorizontalField, &WaveValues::horizontalScale, kHorizontal},
    {kWaveVerticalField, &WaveValues::verticalScale, kVertical},
};

// Bounds come from the other value of the pair; with wavelengths 10 and 120 the minimum field
// accepts 1..120 and the maximum 10..999. Both scale fields fall to the default 0..100.
void Range(const WaveValues &v, int16_t item, int32_t &lo, int32_t &hi)
{
    switch (item) {
    case kWaveGeneratorsField: lo = kWaveGeneratorsMin, hi = kWaveGeneratorsMax; break;
    case kWaveMinWavelengthField: lo = kWaveLengthMin, hi = v.maxWavelength; break;
    case kWaveMaxWavelengthField: lo = v.minWavelength, hi = kWaveLengthMax; break;
    case kWaveMinAmplitudeField: lo = kWaveLengthMin, hi = v.maxAmplitude; break;
    case kWaveMaxAmplitudeField: lo = v.minAmplitude, hi = kWaveLengthMax; break;
    default: lo = kWaveScaleMin, hi = kWaveScaleMax; break;
    }
}

// Returns nullptr for any item that is not a number field, which sends the event loop on to the
// slider and button tests.
const Field *FieldOf(int16_t item)
{
    for (const Field &f : kFields)
        if (f.item == item) return &f;
    return nullptr;
}

// Erases the item, draws the track 10 pixels in from each end, then one thumb, or two for
// wavelength and amplitude, each 5 pixels right of its position.
void DrawSlider(WaveState &s, int k)
{
    const Rect &r = s.sliderRects[k];
    EraseRect(&r);
    MoveTo(int16_t(r.left + 10), int16_t(r.top + 1));
    LineTo(int16_t(r.right - 10), int16_t(r.top + 1));
    int32_t thumbs[2];
    int n = 1;
    switch (k) {
    // For example QuadraticThumb(999) is 207 and QuadraticThumb(5) is 13, so small values crowd
    // the left end.
    case kGenerators: thumbs[0] = QuadraticThumb(s.v.generators); break;
    case kWavelength:
        thumbs[0] = QuadraticThumb(s.v.minWavelength);
        thumbs[1] = QuadraticThumb(s.v.maxWavelength);
        n = 2;
        break;
    case kAmplitude:
        thumbs[0] = QuadraticThumb(s.v.minAmplitude);
        thumbs[1] = QuadraticThumb(s.v.maxAmplitude);
        n = 2;
        break;
    // LinearThumb maps 0 to 5 and 100 to 51.
    case kHorizontal: thumbs[0] = LinearThumb(s.v.horizontalScale); break;
    default: thumbs[0] = LinearThumb(s.v.verticalScale); break;
    }
    for (int i = 0; i < n; ++i) {
        MoveTo(int16_t(r.left + thumbs[i] + 5), int16_t(r.top + 2));
        DrawPISlider();
    }
}

// User-item draw callback; the state comes from the owner given to OpenFilterDialog, and a missing
// owner or any item outside the sliders draws nothing.
void DoSliderItem(DialogPtr dialog, int16_t item)
{
    auto *s = static_cast<WaveState *>(distort::DialogOwner(dialog));
    if (s && item >= kWaveGeneratorsSlider && item <= kWaveVerticalSlider) DrawSlider(*s, item - kWaveGeneratorsSlider);
}

// Recomputes the shifts and the preview pixels, then invalidates the preview so it redraws.
void Refresh(WaveState &s, DialogPtr dialog)
{
    DoSetup(s);
    doFilterRect(s);
    InvalItem(dialog, kWavePreview);
}

// A value accepted from a field: its slider follows, then the preview.
void ApplyField(WaveState &s, DialogPtr dialog, const Field &f, int32_t n)
{
    // An unchanged value skips the redraw and the preview recomputation.
    if (s.v.*f.value == n) return;
    s.v.*f.value = n;
    SetPort(dialog);
    DrawSlider(s, f.slider);
    Refresh(s, dialog);
}

void TrackSlider(WaveState &s, DialogPtr dialog, int k)
{
    SetPort(dialog);  // GetMouse answers in the dialog's coordinates
    const Rect &r = s.sliderRects[k];
    Point mouse;
    GetMouse(&mouse);
    // The press position only decides which thumb of a two-thumb slider moves.
    const int32_t from = mouse.h - r.left;
    int32_t *value;
    int32_t lo = 0, hi = 0;
    int16_t field;
    switch (k) {
    case kGenerators:
        value = &s.v.generators, lo = kWaveGeneratorsMin, hi = kWaveGeneratorsMax, field = kWaveGeneratorsField;
        break;
    case kWavelength:
        // The moving thumb is bounded by the other one, so the two can meet but never cross.
        if (MovesMinimumThumb(from, s.v.minWavelength, s.v.maxWavelength))
            value = &s.v.minWavelength, lo = kWaveLengthMin, hi = s.v.maxWavelength, field = kWaveMinWavelengthField;
        else
            value = &s.v.maxWavelength, lo = s.v.minWavelength, hi = kWaveLengthMax, field = kWaveMaxWavelengthField;
        break;
    case kAmplitude:
        if (MovesMinimumThumb(from, s.v.minAmplitude, s.v.maxAmplitude))
            value = &s.v.minAmplitude, lo = kWaveLengthMin, hi = s.v.maxAmplitude, field = kWaveMinAmplitudeField;
        else
            value = &s.v.maxAmplitude, lo = s.v.minAmplitude, hi = kWaveLengthMax, field = kWaveMaxAmplitudeField;
        break;
    case kHorizontal: value = &s.v.horizontalScale, lo = kWaveScaleMin, hi = kWaveScaleMax, field = kWaveHorizontalField; break;
    default: value = &s.v.verticalScale, lo = kWaveScaleMin, hi = kWaveScaleMax, field = kWaveVerticalField; break;
    }
    SelectTextItem(dialog, field);
    const int32_t before = *value;
    // Starts one pixel off so the first pass always handles the press position, and a click
    // without a drag still sets a value.
    int16_t lastH = int16_t(mouse.h - 1);
    while (StillDown()) {
        GetMouse(&mouse);
        if (mouse.h == lastH) continue;
        lastH = mouse.h;
        const int32_t at = mouse.h - r.left;
        // Generators, wavelength and amplitude are quadratic; a mouse 108 pixels in gives (104 /
        // 208)² × 999, truncated to 249.
        int32_t v = k <= kAmplitude ? QuadraticValue(at) : LinearValue(at);
        v = v < lo ? lo : v > hi ? hi : v;
        if (v == *value) continue;
        *value = v;
        DrawSlider(s, k);
        StuffNumber(dialog, field, v);
        SelectTextItem(dialog, field);
    }
    // The preview is recomputed once on release, and only if the value moved.
    if (*value != before) Refresh(s, dialog);
}

// Wave types 1000..1002 map onto buttons 20..22, so kWaveTriangle selects 21; an edge mode of 0
// selects wrap, any other value repeat.
void SetButtons(WaveState &s, DialogPtr dialog)
{
    distort::SetRadioGroup(dialog, kWaveSineButton, kWaveSquareButton,
                           int16_t(kWaveSineButton + (s.v.waveType - kWaveSine)));
    distort::SetRadioGroup(dialog, kWaveWrapButton, kWaveRepeatButton,
                           s.v.edgeMode == 0 ? kWaveWrapButton : kWaveRepeatButton);
}

}  // namespace

// Returns true on OK after storing the values; returns false on Cancel or if the dialog cannot
// open.
bool ReallyDoParameters(WaveState &s)
{
    FilterRecord *r = s.common.record;
    InitCursor();
    // The preview area is the dialog's; compute it before showing.
    s.v = WaveSettingsValues(*Settings(s));
    s.seedRenewed = false;
    // The preview's size, not the target's, is the area DoSetup and doFilterRect work on while the
    // dialog is up.
    s.common.width = RectWidth(r->dstRect);
    s.common.height = RectHeight(r->dstRect);
    DoSetup(s);
    doFilterRect(s);

    Handle dlog = nullptr;
    DialogPtr dialog = distort::OpenFilterDialog(r, kWaveDialogID, &s, &dlog);
    if (!dialog) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    s.dialog = dialog;
    SetUpDialogForProxies(dialog, r);
    MakeOutputProxy(dialog, kWavePreview);
    SetOutlineOKHook(dialog, kWaveOutline);
    // Each slider's rectangle is kept for drawing and for turning mouse positions into values.
    for (int k = 0; k < kSliderCount; ++k) s.sliderRects[k] = distort::InstallUserItem(dialog, SliderItem(k), &DoSliderItem);
    SetButtons(s, dialog);
    for (const Field &f : kFields) StuffNumber(dialog, f.item, s.v.*f.value);
    SelectTextItem(dialog, kWaveGeneratorsField);
    ShowWindow(dialog);

    int16_t hit = 0;
    do {
        MoveableModalDialog(dialog, r->eventProc, nullptr, &hit);
        if (const Field *f = FieldOf(hit)) {
            int32_t lo, hi, n;
            Range(s.v, hit, lo, hi);
            // A typed number outside the field's current range is not applied.
            if (distort::TypedNumber(dialog, hit, lo, hi, &n)) ApplyField(s, dialog, *f, n);
        } else if (hit >= kWaveGeneratorsSlider && hit <= kWaveVerticalSlider) {
            TrackSlider(s, dialog, hit - kWaveGeneratorsSlider);
        } else if (hit >= kWaveSineButton && hit <= kWaveSquareButton) {
            // The button's offset from the sine button gives the wave type.
            s.v.waveType = kWaveSine + (hit - kWaveSineButton);
            SetButtons(s, dialog);
            Refresh(s, dialog);
        } else if (hit == kWaveWrapButton || hit == kWaveRepeatButton) {
            s.v.edgeMode = hit == kWaveWrapButton ? 0 : 1;
            SetButtons(s, dialog);
            Refresh(s, dialog);
        } else if (hit == kWavePreview || hit == kWaveNewSeedButton) {
            // A new seed goes into the settings at once, even if the dialog
            // is cancelled afterwards.
            s.v.seed = TickCount();
            Settings(s)->seed = int32_t(s.v.seed);
            s.seedRenewed = true;
            Refresh(s, dialog);
        } else if (hit == kWaveOK) {
            // Ranges are taken from s.v as ApplyField updates it, so each field is checked against
            // the pair values accepted earlier in the same pass.
            for (const Field &f : kFields) {
                int32_t lo, hi, n = s.v.*f.value;
                Range(s.v, f.item, lo, hi);
                if (!FetchNumber(dialog, f.item, lo, hi, &n)) {
                    // A fetched value that is still in range is applied before the loop stops.
                    if (n >= lo && n <= hi) ApplyField(s, dialog, f, n);
                    // Clearing hit keeps the loop condition from seeing OK.
                    hit = 0;  // the dialog stays open
                    break;
                }
                ApplyField(s, dialog, f, n);
            }
        }
    } while (hit != kWaveOK && hit != kWaveCancel);

    // The dialog is closed and forgotten before the outcome is handled, on both paths.
    distort::CloseFilterDialog(dialog, dlog);
    s.dialog = nullptr;

    if (hit == kWaveCancel) {
        distort::PreviewCancelled(s.common);
        return false;
    }
    // Only OK writes the values back into the host's record; the seed alone may already have been
    // written.
    WaveSettingsStore(*Settings(s), s.v);
    distort::PreviewAccepted(s.common);
    return true;
}
